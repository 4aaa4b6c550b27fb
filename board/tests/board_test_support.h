#pragma once
// Small fixtures shared by the board tests: a firmware image on the heap and a board context
// around a memory settings store.
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "base/settings_store.h"
#include "board/board_context.h"
#include "firmware/firmware_image.h"

namespace kolbix::fixtures {

inline std::unique_ptr<FirmwareImage> emptyImage() {
    auto image = std::make_unique<FirmwareImage>();
    clearImage(*image);
    return image;
}

inline std::unique_ptr<FirmwareImage> imageWithBytesAt(std::initializer_list<int> addresses,
                                                       uint8_t value = 0x5A) {
    auto image = emptyImage();
    for (int address : addresses) {
        image->data[address] = value;
        image->present[address] = 1;
    }
    return image;
}

// A board context with its own settings, image and (optional) open device of a model.
struct BoardFixture {
    explicit BoardFixture(BoardModel model = 0, std::unique_ptr<FirmwareImage> firmware = {})
        : image(firmware ? std::move(firmware) : emptyImage()) {
        if (model != 0) {
            device.model = model;
            openDevice = &device;
        }
    }

    MemorySettingsStore settings;
    std::unique_ptr<FirmwareImage> image;
    HidDevice device;
    HidDevice* openDevice = nullptr;
    BoardContext context{settings, *image, openDevice};
};

}  // namespace kolbix::fixtures
