#include "formats/import/ImportSource.h"

#include "base/Feedback.h"
#include "base/HugePages.h"
#include "base/ThreadPool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {
const uint8_t kNoBytes[1] = {0};
const uint8_t kLineEnd[1] = {'\n'};

void StartAt(ImportSource& source, const uint8_t* block, int64_t offset) {
  source.blockStart = source.next = source.end = block;
  source.blockOffset = offset;
}
}  // namespace

bool OpenImportFile(ImportSource& source, const std::string& path) {
  source = ImportSource();
  source.file = std::fopen(path.c_str(), "rb");
  if (!source.file) return false;
  // A folder opens for reading but gives no bytes.
  struct stat info;
  if (fstat(fileno(source.file), &info) == 0 && S_ISDIR(info.st_mode)) {
    CloseImportSource(source);
    errno = EISDIR;
    return false;
  }
  long size = -1;
  if (std::fseek(source.file, 0, SEEK_END) == 0) size = std::ftell(source.file);
  std::fseek(source.file, 0, SEEK_SET);
  source.size = size < 0 ? 0 : size;
  source.buffer.reset(new uint8_t[IMPORT_BLOCK_SIZE]);
  source.bufferSize = IMPORT_BLOCK_SIZE;
  StartAt(source, source.buffer.get(), 0);
  return true;
}

void OpenImportMemory(ImportSource& source, const uint8_t* data, size_t size, size_t window) {
  source = ImportSource();
  source.memory = data && size ? data : kNoBytes;
  source.size = static_cast<int64_t>(size);
  source.window = window ? window : 1;
  StartAt(source, source.memory, 0);
}

void CloseImportSource(ImportSource& source) {
  if (source.file) std::fclose(source.file);
  source.file = nullptr;
}

namespace {
void ShowOpenFailure(const std::string& path, const char* reason) {
  const std::string text = std::string("Error: failed to open: ") + reason;
  ShowMessageBox(OWNER_NONE, text.c_str(), path.c_str(), ICON_STOP);
}

int ReadOpenedFile(const std::string& path, const char* progressCaption, bool refuseEmpty,
                   const std::function<int(ImportSource&)>& read) {
  ImportSource source;
  if (!OpenImportFile(source, path)) {
    ShowOpenFailure(path, std::strerror(errno));
    return -1;
  }
  if (refuseEmpty && source.size == 0) {
    CloseImportSource(source);
    ShowOpenFailure(path, "the file is empty");
    return -1;
  }
  if (progressCaption) ProgressBegin(progressCaption);
  const int result = read(source);
  CloseImportSource(source);
  if (progressCaption) ProgressEnd();
  return result;
}
}  // namespace

int ReadImportFile(const std::string& path, const char* progressCaption,
                   const std::function<int(ImportSource&)>& read) {
  return ReadOpenedFile(path, progressCaption, false, read);
}

int ReadNonEmptyImportFile(const std::string& path, const char* progressCaption,
                           const std::function<int(ImportSource&)>& read) {
  return ReadOpenedFile(path, progressCaption, true, read);
}

namespace {
// After the last block of text input that does not end in a line end: the
// block of one LF, once.
bool ServeLineEnd(ImportSource& source) {
  if (!source.endsLastLine || source.lineEndServed || source.lastByte == '\n' || source.lastByte == '\r')
    return false;
  source.lineEndServed = true;
  StartAt(source, kLineEnd, source.size - 1);
  source.end += 1;
  return true;
}
}  // namespace

bool RefillImportSource(ImportSource& source) {
  if (source.end != source.blockStart) source.lastByte = source.end[-1];
  if (source.lineEndServed) return false;
  const int64_t offset = source.blockOffset + (source.end - source.blockStart);
  size_t n = 0;
  if (source.file) {
    n = std::fread(source.buffer.get(), 1, IMPORT_BLOCK_SIZE, source.file);
    StartAt(source, source.buffer.get(), offset);
  } else if (source.memory) {
    const int64_t left = source.size - offset;
    n = left <= 0 ? 0 : std::min(source.window, static_cast<size_t>(left));
    StartAt(source, source.memory + offset, offset);
  }
  source.end += n;
  return n > 0 || ServeLineEnd(source);
}

bool RewindImportSource(ImportSource& source) {
  source.lineEndServed = false;
  source.lastByte = '\n';
  if (source.file) {
    if (std::fseek(source.file, 0, SEEK_SET) != 0) return false;
    std::clearerr(source.file);
    StartAt(source, source.buffer.get(), 0);
    return true;
  }
  StartAt(source, source.memory, 0);
  return true;
}

float ImportFraction(const ImportSource& source) {
  return source.size > 0 ? static_cast<float>(ImportPosition(source)) / static_cast<float>(source.size) : 0.0f;
}

size_t ReadImportBytes(ImportSource& source, void* out, size_t count) {
  uint8_t* to = static_cast<uint8_t*>(out);
  size_t done = 0;
  while (done < count && ImportHasByte(source)) {
    const size_t n = std::min(count - done, static_cast<size_t>(source.end - source.next));
    std::memcpy(to + done, source.next, n);
    source.next += n;
    done += n;
  }
  return done;
}

namespace {
constexpr size_t READ_PIECE = size_t{1} << 20;

// Up to `count` bytes of the stream from its position into `out`, the
// number read. With more than one thread a large read goes in pieces side
// by side, each read at its offset; the stream is then set past the bytes
// read.
size_t ReadStreamBytes(std::FILE* file, uint8_t* out, size_t count) {
  const long start = count >= 2 * READ_PIECE && ThreadCount() > 1 ? std::ftell(file) : -1;
  if (start < 0) return std::fread(out, 1, count, file);
  std::vector<size_t> got;
  try {
    got.resize(static_cast<size_t>(PieceCount(int64_t(count), READ_PIECE)));
  } catch (const std::bad_alloc&) {
    return std::fread(out, 1, count, file);
  }
  const int descriptor = fileno(file);
  ParallelFor(int64_t(count), READ_PIECE, [&](int64_t piece, int64_t begin, int64_t end) {
    size_t done = 0;
    while (done < size_t(end - begin)) {
      const int64_t at = start + begin + int64_t(done);
      const ssize_t r = pread(descriptor, out + begin + done, size_t(end - begin) - done, at);
      if (r <= 0) break;
      done += size_t(r);
    }
    got[piece] = done;
  });
  size_t n = 0;
  for (size_t piece = 0; piece < got.size() && n == piece * READ_PIECE; ++piece) n += got[piece];
  std::fseek(file, start + long(n), SEEK_SET);
  return n;
}
}  // namespace

size_t WidenImportBlock(ImportSource& source, size_t count) {
  const size_t have = static_cast<size_t>(source.end - source.next);
  const int64_t position = ImportPosition(source);
  const size_t wanted = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), source.size - position));
  if (have >= wanted || source.lineEndServed) return have;
  if (source.memory) {
    source.end = source.next + wanted;
    return wanted;
  }
  if (!source.file) return have;
  if (source.bufferSize < wanted) {
    std::unique_ptr<uint8_t[]> wider(new (std::nothrow) uint8_t[wanted]);
    if (!wider) return have;
    AdviseHugePages(wider.get(), wanted);
    std::memcpy(wider.get(), source.next, have);
    source.buffer = std::move(wider);
    source.bufferSize = wanted;
  } else {
    std::memmove(source.buffer.get(), source.next, have);
  }
  uint8_t* block = source.buffer.get();
  const size_t n = ReadStreamBytes(source.file, block + have, wanted - have);
  StartAt(source, block, position);
  source.end = block + have + n;
  return have + n;
}

bool SkipImportBytes(ImportSource& source, int64_t count) {
  while (count > 0) {
    if (!ImportHasByte(source)) return false;
    const int64_t n = std::min<int64_t>(count, source.end - source.next);
    source.next += n;
    count -= n;
  }
  return true;
}

size_t CopyImportLine(ImportSource& source, uint8_t terminator, char* out, size_t limit, bool* terminated) {
  size_t done = 0;
  *terminated = false;
  while (done < limit && ImportHasByte(source)) {
    size_t n = std::min(limit - done, static_cast<size_t>(source.end - source.next));
    const void* hit = std::memchr(source.next, terminator, n);
    if (hit) n = static_cast<size_t>(static_cast<const uint8_t*>(hit) - source.next) + 1;
    std::memcpy(out + done, source.next, n);
    source.next += n;
    done += n;
    if (hit) {
      *terminated = true;
      break;
    }
  }
  return done;
}

int ReadImportLine(ImportSource& source, char* buffer, int size) {
  bool terminated = false;
  const size_t n = CopyImportLine(source, '\n', buffer, static_cast<size_t>(size - 1), &terminated);
  if (n == 0 && !terminated && !ImportHasByte(source)) return -1;
  buffer[n] = '\0';
  // Pass over the rest of an overlong line.
  while (!terminated && ImportHasByte(source)) {
    const size_t left = static_cast<size_t>(source.end - source.next);
    const void* hit = std::memchr(source.next, '\n', left);
    terminated = hit != nullptr;
    source.next = hit ? static_cast<const uint8_t*>(hit) + 1 : source.end;
  }
  return static_cast<int>(n);
}
