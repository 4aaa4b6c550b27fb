/*
 * Runs the port choice against a simulated set of taken ports, so no real port is bound. The
 * callback answers whether a candidate is free and records it, which lets each case check both the
 * result and the order of attempts.
 */
#include "gateway/gateway_ports.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace kolbix {
namespace {

TEST(GatewayPorts, FirstFreePortOfTheTableInOrder) {
    struct Case {
        std::set<uint16_t> taken;
        uint16_t expected;
    };
    std::vector<Case> cases = {
        {{}, 28541},
        {{28541}, 4984},
        {{28541, 4984}, 18924},
        {{4984}, 28541},
        {{28541, 4984, 18924, 16924, 27183}, 31091},
        {{28541, 4984, 18924, 16924, 27183, 31091}, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> tried;
        uint16_t port = chooseGatewayPort([&](uint16_t candidate) {
            tried.push_back(candidate);
            return c.taken.count(candidate) == 0;
        });
        EXPECT_EQ(port, c.expected);
        // Ports after the chosen one are never touched; without a choice every port was tried.
        std::vector<uint16_t> expectedTries;
        // With 28541 and 4984 taken, the expected attempts are 28541, 4984 and 18924, where the
        // loop stops.
        for (uint16_t candidate : GATEWAY_PORTS) {
            expectedTries.push_back(candidate);
            if (candidate == c.expected) {
                break;
            }
        }
        EXPECT_EQ(tried, expectedTries) << "choice " << c.expected;
    }
}

}  // namespace
}  // namespace kolbix
