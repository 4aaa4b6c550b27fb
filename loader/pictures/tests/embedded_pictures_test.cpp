/*
 * Checks the pictures built into the program and the icon files on disk. Small helpers parse just
 * enough of a PNG to test its header and ending without a PNG library, while a last test decodes
 * the pictures fully when libpng is available. The embedded bytes are also compared with the files
 * they came from, found through KOLBIX_PICTURES_DIR, so those files must be present when the tests
 * run.
 */
#include "loader/pictures/embedded_pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#ifdef KOLBIX_HAVE_LIBPNG
#include <png.h>
#endif

namespace kolbix {
namespace {

const unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
const unsigned char IEND_CHUNK[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};

struct PngHeader {
    bool valid = false;
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;
    int colourType = 0;
    int interlace = 0;
};

// The bytes are widened to unsigned before shifting, because a byte of 0x80 or more shifted by 24
// as an int would reach the sign bit.
uint32_t bigEndian32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Reads the IHDR chunk, which a PNG file must carry first, right after the signature.
PngHeader readHeader(const unsigned char* bytes, size_t length) {
    PngHeader header;
    // The 33 bytes are the signature (8) and the whole IHDR chunk: length (4), type (4), data (13)
    // and checksum (4). This check makes the fixed offsets below valid.
    if (bytes == nullptr || length < 33 || !std::equal(PNG_SIGNATURE, PNG_SIGNATURE + 8, bytes)) {
        return header;
    }
    const unsigned char* chunk = bytes + 8;
    if (bigEndian32(chunk) != 13 || std::string(chunk + 4, chunk + 8) != "IHDR") {
        return header;
    }
    header.width = bigEndian32(chunk + 8);
    header.height = bigEndian32(chunk + 12);
    // The chunk's data starts at offset 8 with width and height, so these single bytes follow at
    // 16 and 17. Offsets 18 and 19 hold compression and filter method, which are not examined.
    header.bitDepth = chunk[16];
    header.colourType = chunk[17];
    header.interlace = chunk[20];
    header.valid = true;
    return header;
}

// IEND carries no data, so its twelve bytes are the same in every PNG and can be compared whole.
// The length is tested first, since a shorter input would put the start before the buffer.
bool endsWithIend(const unsigned char* bytes, size_t length) {
    return length >= 12 && std::equal(IEND_CHUNK, IEND_CHUNK + 12, bytes + length - 12);
}

// A file that cannot be opened gives an empty vector, which the callers catch by their own checks.
std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Numbers are padded to two digits, so picture 7 is 07.png.
std::string pictureFile(int number) {
    char name[16];
    std::snprintf(name, sizeof name, "%02d.png", number);
    return std::string(KOLBIX_PICTURES_DIR) + "/png/" + name;
}

// The width flag matters only for the status pictures; the icons are square.
int expectedSide(int number, bool width) {
    switch (number) {
        case 0:
        case 2:
        case 4:
        case 8:
            return 16;
        case 1:
        case 3:
        case 5:
        case 6:
        case 7:
            return 24;
        default:
            return width ? 180 : 106;
    }
}

TEST(EmbeddedPictures, EveryPictureIsAnRgbaPngOfItsSize) {
    for (int n = 0; n < PICTURE_COUNT; ++n) {
        SCOPED_TRACE("picture " + std::to_string(n));
        EmbeddedPicture picture = embeddedPicture(n);
        PngHeader header = readHeader(picture.bytes, picture.length);
        // Stops the test here, because the header fields and the ending mean nothing for an
        // invalid picture.
        ASSERT_TRUE(header.valid);
        EXPECT_EQ(header.width, uint32_t(expectedSide(n, true)));
        EXPECT_EQ(header.height, uint32_t(expectedSide(n, false)));
        EXPECT_EQ(header.bitDepth, 8);
        EXPECT_EQ(header.colourType, 6);  // RGB with alpha
        EXPECT_EQ(header.interlace, 0);
        EXPECT_TRUE(endsWithIend(picture.bytes, picture.length));
    }
}

// The embedding script turns every file into hex text and back; a dropped or doubled byte
// anywhere would still leave a plausible header.
TEST(EmbeddedPictures, BytesAreThoseOfTheCommittedFiles) {
    for (int n = 0; n < PICTURE_COUNT; ++n) {
        SCOPED_TRACE(pictureFile(n));
        std::vector<unsigned char> file = readFile(pictureFile(n));
        ASSERT_FALSE(file.empty());
        EmbeddedPicture picture = embeddedPicture(n);
        // The lengths must match before the comparison, which reads file.size() bytes from the
        // embedded picture.
        ASSERT_EQ(picture.length, file.size());
        EXPECT_TRUE(std::equal(file.begin(), file.end(), picture.bytes));
    }
}

TEST(EmbeddedPictures, EveryNumberHasItsOwnPicture) {
    // A set drops equal contents, so two numbers carrying the same bytes would leave fewer than
    // PICTURE_COUNT entries.
    std::set<std::vector<unsigned char>> distinct;
    for (int n = 0; n < PICTURE_COUNT; ++n) {
        EmbeddedPicture picture = embeddedPicture(n);
        distinct.emplace(picture.bytes, picture.bytes + picture.length);
    }
    EXPECT_EQ(distinct.size(), size_t(PICTURE_COUNT));
}

TEST(EmbeddedPictures, NumbersOutsideTheSetGiveNothing) {
    // Covers the first number beyond each end of the range as well as the extremes of int.
    for (int n : {-1, PICTURE_COUNT, PICTURE_COUNT + 1, INT_MIN, INT_MAX}) {
        EmbeddedPicture picture = embeddedPicture(n);
        EXPECT_EQ(picture.bytes, nullptr) << n;
        EXPECT_EQ(picture.length, 0u) << n;
    }
}

TEST(ApplicationIcon, EverySizeIsASquareRgbaPng) {
    for (uint32_t size : {16u, 24u, 32u, 48u, 64u, 128u, 256u}) {
        std::string path =
            std::string(KOLBIX_PICTURES_DIR) + "/icons/kolbix-" + std::to_string(size) + ".png";
        SCOPED_TRACE(path);
        std::vector<unsigned char> file = readFile(path);
        // A missing icon arrives here with length 0 and fails as an invalid header.
        PngHeader header = readHeader(file.data(), file.size());
        ASSERT_TRUE(header.valid);
        EXPECT_EQ(header.width, size);
        EXPECT_EQ(header.height, size);
        EXPECT_EQ(header.bitDepth, 8);
        EXPECT_EQ(header.colourType, 6);
    }
}

#ifdef KOLBIX_HAVE_LIBPNG
// Decoding the pixels finds damage in the compressed data that the header and ending checks cannot
// see.
TEST(EmbeddedPictures, EveryPictureDecodes) {
    for (int n = 0; n < PICTURE_COUNT; ++n) {
        SCOPED_TRACE("picture " + std::to_string(n));
        EmbeddedPicture picture = embeddedPicture(n);
        png_image image{};
        // libpng requires the version to be set before reading begins.
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, picture.bytes, picture.length))
            << image.message;
        // The output format must be chosen before the buffer is sized, because PNG_IMAGE_SIZE
        // depends on it: RGBA takes four bytes a pixel, so a 180 x 106 picture needs 76320.
        image.format = PNG_FORMAT_RGBA;
        std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
        EXPECT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
            << image.message;
        EXPECT_EQ(image.width, png_uint_32(expectedSide(n, true)));
        EXPECT_EQ(image.height, png_uint_32(expectedSide(n, false)));
        png_image_free(&image);
    }
}
#endif

}  // namespace
}  // namespace kolbix
