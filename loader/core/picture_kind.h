#pragma once

namespace kolbix {

// The situations a status picture can show; the values double as the offsets 10..14 within a
// board's set of five pictures, and 9 is the one picture without a board.
enum PictureKind : int {
    NoBoard = 9,
    BoardReady = 10,
    DownloadError = 11,
    DownloadComplete = 12,
    RebootFailed = 13,
    RebootOk = 14,
};

}  // namespace kolbix
