#pragma once
// The one owner of a file descriptor: closed when the owner goes, handed on by moving.
namespace kolbix {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives up ownership without closing; the owner is left empty.
    int release() noexcept;
    // Closes what it owns (if anything) and takes fd.
    void reset(int fd = -1) noexcept;

  private:
    int fd_ = -1;
};

}  // namespace kolbix
