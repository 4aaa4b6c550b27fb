#pragma once
// The system's serial-port and disk records as a test sets them out.
#include <map>
#include <string>
#include <vector>

#include "platform/windows/disk_records.h"
#include "platform/windows/port_records.h"

namespace kolbix::testing {

struct FakePortRecords final : platform::PortRecords {
    bool classAvailable = true;
    std::vector<platform::PortsClassDevice> ports;
    std::vector<std::string> deviceIds;
    std::vector<platform::SerialCommEntry> serialCommEntries;
    std::map<std::string, std::string> dosDevices;  // DOS name → target
    int serialCommReads = 0;

    bool portsClass(std::vector<platform::PortsClassDevice>* devices) override {
        if (classAvailable)
            *devices = ports;
        return classAvailable;
    }
    std::vector<std::string> presentDeviceIds() override { return deviceIds; }
    std::vector<platform::SerialCommEntry> serialComm() override {
        ++serialCommReads;
        return serialCommEntries;
    }
    std::string dosDeviceTarget(const std::string& dosName) override {
        auto it = dosDevices.find(dosName);
        return it == dosDevices.end() ? std::string() : it->second;
    }
};

struct FakeDiskNode {
    std::string id;   // empty: the id cannot be read
    int parent = -1;  // index of the node above; -1 at the top
};

struct FakeDiskRecords final : platform::DiskRecords {
    bool listAvailable = true;
    std::vector<FakeDiskNode> nodes;
    std::vector<uint32_t> disks;  // indexes into nodes
    std::vector<std::string> ejectRequests;
    int refusals = 0;  // requests refused before one is taken

    bool presentDisks(std::vector<uint32_t>* found) override {
        if (listAvailable)
            *found = disks;
        return listAvailable;
    }
    bool deviceId(uint32_t node, std::string* id) override {
        if (node >= nodes.size() || nodes[node].id.empty())
            return false;
        *id = nodes[node].id;
        return true;
    }
    bool parent(uint32_t node, uint32_t* above) override {
        if (node >= nodes.size() || nodes[node].parent < 0)
            return false;
        *above = static_cast<uint32_t>(nodes[node].parent);
        return true;
    }
    int requestEject(const std::string& id, std::string* reason) override {
        ejectRequests.push_back(id);
        if (refusals > 0) {
            --refusals;
            *reason = "refused";
            return -1;
        }
        return 0;
    }
};

}  // namespace kolbix::testing
