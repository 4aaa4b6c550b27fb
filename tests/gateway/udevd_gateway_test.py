"""The gateway in the VM with udevd running (udevd_vm.sh starts it): the gateway listens to
udevd's messages, and a board that arrives after it started, or comes back, is served."""
import sys

from caserunner import Cases, check, run
from uevent_sockets import UDEV_GROUP, uevent_groups
from usb_boards import Board, udcs
from vm_gateway_test import Client, GatewayProcess


def main(binary):
    controllers = udcs()
    check(len(controllers) >= 1, 'no dummy USB controller')
    board = Board('u1', 0x0486, controllers[0])
    gateway = GatewayProcess(binary)
    state = {}

    def listens_to_udevd():
        groups = uevent_groups(gateway.proc.pid)
        check(groups == [UDEV_GROUP], 'uevent sockets of the gateway in groups %s' % groups)

    def board_arriving_later_is_served():
        # The gateway looks for a board only when told of one: without udevd's message this
        # board would never be opened.
        a = Client()
        check(not gateway.open_nodes(), 'a node open before any board came')
        board.plug()
        check(gateway.wait_open(board), 'the arriving board was not opened')
        board.send(b'hello')
        check(a.expect(5) == b'hello', 'the client missed the board')
        a.send(b'\0up')
        check(board.reports(1) == [b'up' + bytes(30)], 'the board missed the client')
        state['a'] = a

    def board_coming_back_is_served_again():
        a = state['a']
        board.unplug()
        check(gateway.wait_closed_all(), 'the gateway kept the unplugged board open')
        board.plug()
        check(gateway.wait_open(board), 'the board plugged back in was not opened')
        board.send(b'back')
        check(a.expect(4) == b'back', 'the flow did not resume')

    def silent_and_running():
        check(gateway.proc.poll() is None, 'the gateway ended')
        check(gateway.printed() == '', 'the gateway printed: %r' % gateway.printed())

    cases = Cases()
    for case in [listens_to_udevd, board_arriving_later_is_served,
                 board_coming_back_is_served_again, silent_and_running]:
        cases.case(case)

    def what_the_gateway_holds(case, error):
        print('  gateway holds %s; board %s' % (sorted(gateway.open_nodes()), board.hidraw))

    status = run(cases.select(), on_failure=what_the_gateway_holds)
    gateway.proc.kill()
    gateway.proc.wait()
    return status


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
