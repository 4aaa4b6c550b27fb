# The Linux backend of kolbix_platform: hidraw, termios, libudev's hot-plug monitor, sysfs.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBUDEV REQUIRED IMPORTED_TARGET GLOBAL libudev)

target_sources(kolbix_platform PRIVATE
  linux/device_errors_linux.cpp
  linux/devices_linux.cpp
  linux/hid_device_list.cpp
  linux/hid_enumeration_linux.cpp
  linux/hid_io_linux.cpp
  linux/hotplug_linux.cpp
  linux/instance_socket_linux.cpp
  linux/lock_holder_linux.cpp
  linux/serial_ports_linux.cpp
  linux/socket_peer_linux.cpp
  linux/sysfs.cpp
  linux/terminal_size_linux.cpp
  linux/udev_progress_linux.cpp
  linux/usb_disk_linux.cpp
  linux/usb_port_linux.cpp
)
target_link_libraries(kolbix_platform PRIVATE PkgConfig::LIBUDEV)
