// The conversation between the program and the engine's reader process, over
// one stream socket. Each message is a frame: a 4-byte tag, an 8-byte payload
// length, the payload; a descriptor may travel with a frame's first byte.
// Numbers are in this machine's byte order: both ends are built together.
//
// The program sends a request (tag: the operation), the reader answers with one
// Result frame, preceded for a save by Block frames carrying the file. Neither
// end trusts the other's lengths beyond kMaxPayload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace brivo::extract::pdf_wire {

enum class Op : std::uint32_t {
    Open = 1,
    Close,
    PageCount,
    PageSize,
    PageText,
    Render,
    NewDocument,
    ImportPages,
    DeletePage,
    AddJpegPage,
    AddBgraPage,
    AddTextPage,
    AddTextUtf8,
    AddTextUtf16,
    GenerateContent,
    Save,
    Reset,  // closes every document of the session: the reader is reused
    LoadStructure,
};

inline constexpr std::uint32_t kResult = 0x52455355;  // the answer to a request
inline constexpr std::uint32_t kBlock = 0x424c4f43;   // a block of a saved file
inline constexpr std::uint32_t kHello = 0x48454c4f;   // the reader is ready (or says why not)

// Larger frames are refused: a rendered page is at most 2,600 × 2,600 RGBA
// pixels for recognition, a picture page at most 200,000,000 bytes.
inline constexpr std::uint64_t kMaxPayload = 512ull * 1024 * 1024;

class Writer {
public:
    void u32(std::uint32_t value) { raw(&value, sizeof value); }
    void i32(std::int32_t value) { raw(&value, sizeof value); }
    void u64(std::uint64_t value) { raw(&value, sizeof value); }
    void f64(double value) { raw(&value, sizeof value); }
    void bytes(std::string_view data) {
        u64(data.size());
        bytes_.append(data);
    }
    const std::string& data() const { return bytes_; }
    std::string take() { return std::move(bytes_); }

private:
    void raw(const void* p, std::size_t n) { bytes_.append(static_cast<const char*>(p), n); }
    std::string bytes_;
};

// Reads what a Writer wrote; a read past the end makes ok() false and gives zeros.
class Reader {
public:
    explicit Reader(std::string_view data) : data_(data) {}
    std::uint32_t u32() { return number<std::uint32_t>(); }
    std::int32_t i32() { return number<std::int32_t>(); }
    std::uint64_t u64() { return number<std::uint64_t>(); }
    double f64() { return number<double>(); }
    std::string_view bytes() {
        const std::uint64_t size = u64();
        if (!ok_ || size > data_.size() - at_) {
            ok_ = false;
            return {};
        }
        std::string_view out = data_.substr(at_, size);
        at_ += size;
        return out;
    }
    bool ok() const { return ok_; }
    std::size_t position() const { return at_; }

private:
    template <typename T>
    T number() {
        T value{};
        if (!ok_ || data_.size() - at_ < sizeof value) {
            ok_ = false;
            return value;
        }
        __builtin_memcpy(&value, data_.data() + at_, sizeof value);
        at_ += sizeof value;
        return value;
    }
    std::string_view data_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

struct Frame {
    std::uint32_t tag = 0;
    std::string payload;
    int fd = -1;  // a descriptor that came with the frame (close-on-exec), or -1
};

// Writes the frame whole (no SIGPIPE when the other end is gone); false on failure.
bool send_frame(int socket, std::uint32_t tag, std::string_view payload, int fd = -1);
// The same with the payload in pieces, sent as they lie: a large piece is
// never copied to join the others.
bool send_frame(int socket, std::uint32_t tag, std::span<const std::string_view> pieces, int fd = -1);

enum class Received { Frame, Closed, Broken, Stopped };
// Reads one frame. Before each read that would block, `wait` is called with the
// socket: it returns true once the socket is readable, false to give up
// (Stopped). Without `wait` the reads block. Broken: a short or oversized frame.
Received receive_frame(int socket, Frame& frame, const std::function<bool(int)>& wait = {});

}  // namespace brivo::extract::pdf_wire
