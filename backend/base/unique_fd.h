#pragma once
// An owned file descriptor: files, serial ports and sockets are closed when
// their owner is dropped, on every path out of a function.
namespace vq {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    // Closes the descriptor held (the close's own failure is not seen) and
    // takes `fd`.
    void reset(int fd = -1);
    // Closes now and returns the errno of a failing close, else 0: after a
    // write, a late write error shows only here.
    int close();

private:
    int fd_ = -1;
};

}  // namespace vq
