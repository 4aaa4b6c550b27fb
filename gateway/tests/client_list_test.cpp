/*
 * Exercises a doubly linked list of clients in which a new entry goes to the front. Each test
 * fills its own list with socket numbers, changes it and compares the order collected by
 * sockets(), which also checks the back links and the size. The numbers serve only as labels; no
 * socket is opened here.
 */
#include "gateway/client_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace kolbix {
namespace {

// Walks the list both ways and checks that the links agree.
std::vector<int> sockets(const ClientList& list) {
    std::vector<int> forward;
    const ClientConnection* last = nullptr;
    for (const ClientConnection* c = list.head(); c != nullptr; c = c->next) {
        // Starting from null, this also requires the head to have no previous entry.
        EXPECT_EQ(c->previous, last) << "previous link of socket " << c->socket;
        forward.push_back(c->socket);
        last = c;
    }
    EXPECT_EQ(forward.size(), list.size());
    return forward;
}

TEST(ClientList, NewestClientIsTheHead) {
    ClientList list;
    EXPECT_EQ(list.head(), nullptr);
    list.add(10);
    list.add(11);
    ClientConnection* newest = list.add(12);
    EXPECT_EQ(list.head(), newest);
    EXPECT_EQ(newest->previous, nullptr);
    EXPECT_EQ(sockets(list), (std::vector<int>{12, 11, 10}));
}

TEST(ClientList, RemovalKeepsTheOthersLinked) {
    struct Case {
        const char* name;
        int removed;
        std::vector<int> left;
    };
    // Adding 10 to 13 leaves the list as 13, 12, 11, 10, so 13 is the head and 10 the tail.
    for (const Case& c : std::vector<Case>{{"head", 13, {12, 11, 10}},
                                           {"middle", 12, {13, 11, 10}},
                                           {"tail", 10, {13, 12, 11}}}) {
        ClientList list;
        ClientConnection* target = nullptr;
        for (int socket = 10; socket <= 13; ++socket) {
            ClientConnection* added = list.add(socket);
            if (socket == c.removed) {
                target = added;
            }
        }
        list.remove(target);
        EXPECT_EQ(sockets(list), c.left) << c.name;
    }
}

TEST(ClientList, EmptiesAndRefills) {
    ClientList list;
    ClientConnection* only = list.add(5);
    list.remove(only);
    EXPECT_EQ(list.head(), nullptr);
    EXPECT_EQ(list.size(), 0u);
    // A leftover link to the removed entry would show up in this walk.
    list.add(6);
    EXPECT_EQ(sockets(list), (std::vector<int>{6}));
}

}  // namespace
}  // namespace kolbix
