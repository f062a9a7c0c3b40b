// The opened file mapped in place with bytes of ours after it, and the guard
// of every reading of it. A private mapping still shows the file as it is
// now: pages of it past a new, shorter end fault with SIGBUS when touched,
// which would end the reader. Each reading runs under a handler that jumps
// back out of it instead, and the document's reading stops there.
//
// Copying the file would spare the guard but hold the whole of it in the
// reader; checking its size before each page leaves the time while a page is
// read; poppler reads a buffer or a file it opens itself, nothing between.
// (C++17: the fuzz harness builds the engine so.)
#include "engine_state.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace brivo::pdf_engine {

namespace {

// The reading under way: where it may fault, and where it goes back to. One
// at a time: the engine's calls never overlap.
struct FaultGuard {
    const char* from = nullptr;
    const char* to = nullptr;
    sigjmp_buf back;
    struct sigaction before {};
};
FaultGuard* volatile guarding = nullptr;

void on_bus_error(int signal, siginfo_t* info, void*) {
    FaultGuard* guard = guarding;
    const char* at = static_cast<const char*>(info->si_addr);
    if (guard != nullptr && info->si_code > 0 && at >= guard->from && at < guard->to) siglongjmp(guard->back, 1);
    // Not ours: the handler that was there takes it, as if ours never was.
    // A fault happens again when this returns; a sent signal is sent again.
    if (guard != nullptr) ::sigaction(signal, &guard->before, nullptr);
    if (info->si_code <= 0) ::raise(signal);
}

// Puts the handler in place for one reading and back as it was after it,
// however the reading ends.
class Guarding {
public:
    // The guard is known before the handler is there, and after it is gone.
    explicit Guarding(FaultGuard& guard) : guard_(guard) {
        ::sigaction(SIGBUS, nullptr, &guard_.before);
        guarding = &guard_;
        struct sigaction ours {};
        ours.sa_sigaction = on_bus_error;
        ours.sa_flags = SA_SIGINFO;
        sigemptyset(&ours.sa_mask);
        ::sigaction(SIGBUS, &ours, nullptr);
    }
    ~Guarding() {
        ::sigaction(SIGBUS, &guard_.before, nullptr);
        guarding = nullptr;
    }
    Guarding(const Guarding&) = delete;
    Guarding& operator=(const Guarding&) = delete;

private:
    FaultGuard& guard_;
};

}  // namespace

bool read_faultable(const char* from, std::size_t size, void (*read)(void*), void* context) {
    FaultGuard guard;
    guard.from = from;
    guard.to = from + size;
    Guarding guarding_now(guard);
    // Back here from the handler: the frames in between are left as they were,
    // nothing of theirs destroyed or released.
    if (sigsetjmp(guard.back, 1) != 0) return false;
    read(context);
    return true;
}

AppendedMapping::~AppendedMapping() {
    if (base_ != nullptr) ::munmap(base_, mapped_);
}

std::unique_ptr<AppendedMapping> AppendedMapping::map(int fd, const struct stat& file, std::string_view appended) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const auto file_size = static_cast<std::size_t>(file.st_size);
    const std::size_t size = file_size + appended.size();
    const std::size_t mapped = (size + page - 1) / page * page;
    // Anonymous room for the whole, then the file over its start: the file's
    // last page is private, so the bytes after its end can be ours.
    void* base = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    std::unique_ptr<AppendedMapping> mapping(new AppendedMapping());
    mapping->base_ = static_cast<char*>(base);
    mapping->mapped_ = mapped;
    mapping->size_ = size;
    mapping->file_pages_ = file_size / page * page;
    mapping->file_size_ = file.st_size;
    mapping->file_modified_ = file.st_mtim;
    if (file_size > 0 &&
        ::mmap(base, file_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED) {
        return nullptr;
    }
    // The file's last page is read to be copied: shortened meanwhile, it faults.
    auto write_ours = [&] { std::memcpy(mapping->base_ + file_size, appended.data(), appended.size()); };
    if (!mapping->read_guarded(write_ours)) return nullptr;
    if (::mprotect(base, mapped, PROT_READ) != 0) return nullptr;
    return mapping;
}

void AppendedMapping::release_read_pages() const {
    // Only whole pages of the file: they come back from it when read again.
    // The last one holds bytes of ours, which only this mapping has.
    if (file_pages_ > 0) ::madvise(base_, file_pages_, MADV_DONTNEED);
}

bool AppendedMapping::file_changed(int fd) const {
    struct stat now {};
    if (::fstat(fd, &now) != 0) return true;
    return now.st_size != file_size_ || now.st_mtim.tv_sec != file_modified_.tv_sec ||
           now.st_mtim.tv_nsec != file_modified_.tv_nsec;
}

}  // namespace brivo::pdf_engine
