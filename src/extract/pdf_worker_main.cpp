// brivo-pdf-worker: the engine's reader process. The program starts it beside
// the engine library in the resources folder, with one end of a socket as
// descriptor 3 and the library's path as its argument, and sends it engine
// calls one at a time (pdf_wire.h). Whatever a document does to this process,
// a crash, a stack overflow, an endless page or gigabytes of memory, stays
// here: the program stops it at its limits and starts another.
//
// The program holds the limits; this process only keeps an alarm a little past
// each call's time limit, so that it never outlives a program that died.
#include "extract/internal/pdf_library.h"
#include "extract/internal/pdf_limits.h"
#include "extract/internal/pdf_wire.h"

#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using brivo::extract::PdfLibrary;
namespace extract = brivo::extract;
using namespace brivo::extract::pdf_wire;

constexpr int kSocket = 3;

// The alarm for the call being run: a little past the program's own limit.
// Time spent handing the program a block of a saved file is not the call's:
// the program may be waiting on a slow destination, and a program that is gone
// fails the send instead.
class CallAlarm {
public:
    void start(std::uint32_t seconds) {
        seconds_ = seconds == 0 ? 0 : seconds + brivo::extract::pdf_limits::alarm_margin_seconds();
        ::alarm(seconds_);
    }
    void pause() { ::alarm(0); }
    void resume() { ::alarm(seconds_); }
    void stop() {
        seconds_ = 0;
        ::alarm(0);
    }

private:
    unsigned seconds_ = 0;
};

CallAlarm call_alarm;

// qpdf hands a file over in pieces of a few dozen bytes, hundreds of
// thousands for a large one. They cross to the program gathered into blocks
// of kBlockBytes (the last one shorter), a frame and a few system calls each;
// a piece that long or longer goes as it lies, once what waits is sent.
class SavedBlocks {
public:
    static constexpr std::size_t kBlockBytes = 64 * 1024;

    SavedBlocks() { pending_.reserve(kBlockBytes); }

    bool add(const char* data, std::size_t size) {
        if (!pending_.empty()) {
            const std::size_t taken = std::min(size, kBlockBytes - pending_.size());
            pending_.append(data, taken);
            data += taken;
            size -= taken;
            if (pending_.size() < kBlockBytes) return true;
            if (!send_pending()) return false;
        }
        if (size >= kBlockBytes) return send(std::string_view(data, size));
        pending_.append(data, size);
        return true;
    }
    // What is left, once the whole file was handed over.
    bool finish() { return pending_.empty() || send_pending(); }

private:
    bool send_pending() {
        const bool sent = send(pending_);
        pending_.clear();
        return sent;
    }
    static bool send(std::string_view block) {
        call_alarm.pause();
        const bool sent = send_frame(kSocket, kBlock, block);
        call_alarm.resume();
        return sent;
    }
    std::string pending_;
};

class Worker {
public:
    explicit Worker(const extract::PdfLibrary& lib) : lib_(lib) {}

    // Runs one request; the Result payload, after any Block frames it sent.
    std::string run(Op op, Reader& in, int fd) {
        Writer out;
        int status = BRIVO_PDF_OK;
        switch (op) {
            case Op::Open: {
                brivo_pdf_doc* doc = nullptr;
                status = lib_.open_fd(fd, &doc);
                out_status(out, status);
                out.u32(status == BRIVO_PDF_OK ? keep(doc) : 0);
                return out.take();
            }
            case Op::NewDocument: {
                brivo_pdf_doc* doc = nullptr;
                status = lib_.new_document(&doc);
                out_status(out, status);
                out.u32(status == BRIVO_PDF_OK ? keep(doc) : 0);
                return out.take();
            }
            case Op::Close: {
                const std::uint32_t id = in.u32();
                if (auto found = docs_.find(id); found != docs_.end()) {
                    lib_.close(found->second);
                    docs_.erase(found);
                }
                out_status(out, BRIVO_PDF_OK);
                return out.take();
            }
            case Op::Reset:
                for (auto& [id, doc] : docs_) lib_.close(doc);
                docs_.clear();
                ::malloc_trim(0);
                out_status(out, BRIVO_PDF_OK);
                return out.take();
            case Op::PageCount: {
                int count = 0;
                status = lib_.page_count(doc(in.u32()), &count);
                out_status(out, status);
                out.i32(count);
                return out.take();
            }
            case Op::LoadStructure:
                status = lib_.load_structure(doc(in.u32()));
                out_status(out, status);
                return out.take();
            case Op::PageSize: {
                brivo_pdf_doc* d = doc(in.u32());
                const int index = in.i32();
                double width = 0, height = 0;
                status = lib_.page_size(d, index, &width, &height);
                out_status(out, status);
                out.f64(width);
                out.f64(height);
                return out.take();
            }
            case Op::PageText: {
                brivo_pdf_doc* d = doc(in.u32());
                const int index = in.i32();
                char* text = nullptr;
                size_t size = 0;
                status = lib_.page_text(d, index, &text, &size);
                out_status(out, status);
                out.bytes(status == BRIVO_PDF_OK ? std::string_view(text, size) : std::string_view());
                if (text != nullptr) lib_.free(text);
                return out.take();
            }
            case Op::Render: {
                brivo_pdf_doc* d = doc(in.u32());
                const int index = in.i32();
                const std::uint32_t width = in.u32();
                const std::uint32_t height = in.u32();
                const std::uint64_t size = std::uint64_t{width} * height * 4;
                if (size == 0 || size > kMaxPayload - 1024) {
                    out.i32(BRIVO_PDF_ERR_ARGUMENT);
                    out.bytes("dimensioni del buffer non valide");
                    out.bytes({});
                    return out.take();
                }
                std::string pixels(size, '\0');
                status = lib_.render_rgba(d, index, width, height, reinterpret_cast<unsigned char*>(pixels.data()),
                                          pixels.size());
                out_status(out, status);
                out.bytes(status == BRIVO_PDF_OK ? std::string_view(pixels) : std::string_view());
                return out.take();
            }
            case Op::ImportPages: {
                brivo_pdf_doc* dest = doc(in.u32());
                brivo_pdf_doc* source = doc(in.u32());
                const std::uint64_t count = in.u64();
                std::vector<int> indexes;
                for (std::uint64_t k = 0; k < count && in.ok(); ++k) indexes.push_back(in.i32());
                const int insert_at = in.i32();
                status = in.ok() ? lib_.import_pages(dest, source, indexes.data(), indexes.size(), insert_at)
                                 : BRIVO_PDF_ERR_ARGUMENT;
                out_status(out, status);
                return out.take();
            }
            case Op::DeletePage: {
                brivo_pdf_doc* d = doc(in.u32());
                status = lib_.delete_page(d, in.i32());
                out_status(out, status);
                return out.take();
            }
            case Op::AddJpegPage: {
                brivo_pdf_doc* d = doc(in.u32());
                const double page_width = in.f64(), page_height = in.f64();
                double matrix[6];
                for (double& m : matrix) m = in.f64();
                status = lib_.add_jpeg_page(d, fd, page_width, page_height, matrix);
                out_status(out, status);
                return out.take();
            }
            case Op::AddBgraPage: {
                brivo_pdf_doc* d = doc(in.u32());
                const std::uint32_t width = in.u32(), height = in.u32();
                const double page_width = in.f64(), page_height = in.f64();
                double matrix[6];
                for (double& m : matrix) m = in.f64();
                const std::string_view pixels = in.bytes();
                status = pixels.size() == std::uint64_t{width} * height * 4
                             ? lib_.add_bgra_page(d, reinterpret_cast<const unsigned char*>(pixels.data()), width,
                                                  height, page_width, page_height, matrix)
                             : BRIVO_PDF_ERR_ARGUMENT;
                out_status(out, status);
                return out.take();
            }
            case Op::AddTextPage: {
                brivo_pdf_doc* d = doc(in.u32());
                const double page_width = in.f64(), page_height = in.f64();
                int index = -1;
                status = lib_.add_text_page(d, page_width, page_height, &index);
                out_status(out, status);
                out.i32(index);
                return out.take();
            }
            case Op::AddTextUtf8:
            case Op::AddTextUtf16: {
                brivo_pdf_doc* d = doc(in.u32());
                const int page = in.i32();
                const std::string font(in.bytes());
                const double font_size = in.f64();
                double matrix[6];
                for (double& m : matrix) m = in.f64();
                const std::string_view text = in.bytes();
                if (op == Op::AddTextUtf8) {
                    status = lib_.add_text_utf8(d, page, font.c_str(), font_size, matrix, text.data(), text.size());
                } else {
                    std::vector<std::uint16_t> units(text.size() / 2);
                    std::memcpy(units.data(), text.data(), units.size() * 2);
                    status = lib_.add_text_utf16(d, page, font.c_str(), font_size, matrix, units.data(), units.size());
                }
                out_status(out, status);
                return out.take();
            }
            case Op::GenerateContent: {
                brivo_pdf_doc* d = doc(in.u32());
                status = lib_.generate_content(d, in.i32());
                out_status(out, status);
                return out.take();
            }
            case Op::Save: {
                brivo_pdf_doc* d = doc(in.u32());
                const int version = in.i32();
                SavedBlocks blocks;
                auto block = [](void* context, const void* data, size_t size) -> int {
                    return static_cast<SavedBlocks*>(context)->add(static_cast<const char*>(data), size) ? 1 : 0;
                };
                status = lib_.save(d, version, block, &blocks);
                if (status == BRIVO_PDF_OK && !blocks.finish()) {
                    out.i32(BRIVO_PDF_ERR_WRITE);
                    out.bytes("scrittura rifiutata");
                    return out.take();
                }
                out_status(out, status);
                return out.take();
            }
        }
        out.i32(BRIVO_PDF_ERR_ARGUMENT);
        out.bytes("operazione sconosciuta");
        return out.take();
    }

private:
    std::uint32_t keep(brivo_pdf_doc* doc) {
        docs_[++last_id_] = doc;
        return last_id_;
    }
    // An unknown id reads as no document: the engine answers ARGUMENT.
    brivo_pdf_doc* doc(std::uint32_t id) const {
        auto found = docs_.find(id);
        return found == docs_.end() ? nullptr : found->second;
    }
    void out_status(Writer& out, int status) const {
        out.i32(status);
        out.bytes(status == BRIVO_PDF_OK ? "" : lib_.last_error());
    }

    const extract::PdfLibrary& lib_;
    std::map<std::uint32_t, brivo_pdf_doc*> docs_;
    std::uint32_t last_id_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // Left to the default: a broken socket must not kill us mid-answer, and the
    // alarm below must.
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGALRM, SIG_DFL);
    if (argc != 2) {
        return 2;
    }
    auto loaded = brivo::extract::load_pdf_engine_library(argv[1]);
    Writer hello;
    if (!loaded) {
        hello.i32(BRIVO_PDF_ERR_UNKNOWN);
        hello.bytes(loaded.error());
        send_frame(kSocket, kHello, hello.data());
        ::_exit(1);
    }
    (*loaded)->init();
    hello.i32(BRIVO_PDF_OK);
    hello.bytes("");
    if (!send_frame(kSocket, kHello, hello.data())) {
        ::_exit(1);
    }
    Worker worker(**loaded);
    for (;;) {
        Frame request;
        // A reader nobody called for this long ends: the program keeps spares for less.
        auto idle = [](int socket) {
            pollfd p{socket, POLLIN, 0};
            const auto wait = static_cast<int>(brivo::extract::pdf_limits::reader_idle_time().count());
            int ready;
            while ((ready = ::poll(&p, 1, wait)) < 0 && errno == EINTR) {
            }
            return ready > 0;
        };
        if (receive_frame(kSocket, request, idle) != Received::Frame) {
            // The program closed its end (or died): nothing more to do. No
            // exit handlers: the documents die with the process.
            ::_exit(0);
        }
        Reader in(request.payload);
        call_alarm.start(in.u32());
        std::string result = worker.run(static_cast<Op>(request.tag), in, request.fd);
        call_alarm.stop();
        if (request.fd >= 0) ::close(request.fd);
        if (!send_frame(kSocket, kResult, result)) {
            ::_exit(0);
        }
    }
}
