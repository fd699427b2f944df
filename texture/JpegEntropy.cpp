#include "texture/JpegEntropy.h"

#include "texture/JpegInput.h"
#include "texture/JpegMarkers.h"
#include "texture/JpegReconstruction.h"

#include <array>
#include <cstring>

namespace {
constexpr int FILL_BITS = 25;  // the bit reader keeps at least this many where the data allows
constexpr int32_t FAST_LENGTH = 0x1F;
constexpr int32_t FAST_FOLDED = 0x20;
constexpr int M_RST0 = 0xD0, M_RST7 = 0xD7, M_SOF0 = 0xC0;

// The natural position for zigzag index k, where a run that corrupt data
// carries past the end lands on position 63.
constexpr std::array<uint8_t, 80> MakeRunToNatural() {
  std::array<uint8_t, 80> table{};
  for (int k = 0; k < 80; ++k) table[k] = kZigzagToNatural[k < 63 ? k : 63];
  return table;
}
constexpr std::array<uint8_t, 80> kRunToNatural = MakeRunToNatural();

// The bit reader's state, held in locals while an MCU decodes.
struct Bits {
  uint64_t buffer;  // the next bits from the top down; below the `read` valid ones all zero
  int read;         // bits taken from the data
  int held;         // bits the reader holds by its fill rule, at most `read`
};

int CeilDiv(long a, long b) { return static_cast<int>((a + b - 1) / b); }

// The signed value of the s-bit magnitude r (T.81 F.2.2.1).
int32_t Extend(int32_t r, int s) { return r < (1 << (s - 1)) ? r - (1 << s) + 1 : r; }

// True when one of the bytes of x is zero.
bool HasZeroByte(uint64_t x) { return ((x - 0x0101010101010101u) & ~x & 0x8080808080808080u) != 0; }

uint64_t BigEndian64(const uint8_t* p) {
  return (uint64_t{p[0]} << 56) | (uint64_t{p[1]} << 48) | (uint64_t{p[2]} << 40) | (uint64_t{p[3]} << 32) |
         (uint64_t{p[4]} << 24) | (uint64_t{p[5]} << 16) | (uint64_t{p[6]} << 8) | uint64_t{p[7]};
}

// Reads data bytes ahead into the buffer, up to 63 bits, stopping before a
// marker (which becomes pending) and at the end of the data.
Bits ReadAhead(JpegDecoder* d, Bits b) {
  JpegSource* in = d->source;
  while (b.read <= 55 && !d->pendingMarker && !d->sourceEnded) {
    const int room = (63 - b.read) >> 3;
    if (in->left >= 8) {
      // The common case in one step: the next bytes hold no 0xFF.
      const uint64_t word = BigEndian64(in->next);
      const uint64_t unused = ~uint64_t{0} >> (8 * room);
      if (!HasZeroByte(~word | unused)) {
        b.buffer |= (word >> (64 - 8 * room)) << (64 - b.read - 8 * room);
        b.read += 8 * room;
        in->next += room;
        in->left -= static_cast<size_t>(room);
        continue;
      }
    }
    if (in->left == 0 && !RefillSource(in)) {
      d->sourceEnded = true;  // the end-of-image bytes stay unread for a marker search
      break;
    }
    int c = *in->next++;
    --in->left;
    if (c == 0xFF) {
      do {
        if (in->left == 0 && !RefillSource(in)) {
          d->sourceEnded = true;
          return b;
        }
        c = *in->next++;
        --in->left;
      } while (c == 0xFF);
      if (c != 0) {
        d->pendingMarker = c;
        break;
      }
      c = 0xFF;  // stuffed byte
    }
    b.buffer |= static_cast<uint64_t>(c) << (56 - b.read);
    b.read += 8;
  }
  return b;
}

// The reader's fill rule: take bytes until at least FILL_BITS bits are
// held, or up to a marker, or fail at the end of the data. When fewer than
// `needed` bits are held after that, zero bits make up FILL_BITS: after a
// marker this is the corrupt-data rule (the data-exhausted flag); after
// the end of the data the decode has failed and the bits only keep the
// arithmetic harmless until the MCU ends.
Bits FillBits(JpegDecoder* d, Bits b, int needed) {
  if (!d->markerReached && !d->sourceFailed && b.held < FILL_BITS) {
    const int wanted = b.held + 8 * ((FILL_BITS - b.held + 7) >> 3);
    if (wanted > b.read) b = ReadAhead(d, b);
    if (wanted <= b.read) {
      b.held = wanted;
    } else {
      b.held = b.read;
      if (d->pendingMarker)
        d->markerReached = true;
      else
        d->sourceFailed = true;
    }
  }
  if (b.held < needed) {
    if (d->markerReached) d->dataExhausted = true;
    b.read = b.held = FILL_BITS;  // the bits below those read are zero already
  }
  return b;
}

// The fill rule, at once when the bytes read ahead already cover it.
// (The bit reader's state passes by value to the functions that are not
// inlined, so that it stays in registers in the decoding loop.)
inline void Fill(JpegDecoder* d, Bits& b, int needed) {
  const int wanted = b.held + 8 * ((FILL_BITS - b.held + 7) >> 3);
  if (wanted <= b.read)
    b.held = wanted;
  else
    b = FillBits(d, b, needed);
}

void Consume(Bits& b, int n) {
  b.buffer <<= n;
  b.read -= n;
  b.held -= n;
}

uint32_t Peek(const Bits& b, int n) { return static_cast<uint32_t>(b.buffer >> (64 - n)); }

inline int32_t GetBits(JpegDecoder* d, Bits& b, int n) {
  if (b.held < n) Fill(d, b, n);
  const int32_t v = static_cast<int32_t>(Peek(b, n));
  Consume(b, n);
  return v;
}

// Continues a code whose first `length` bits `code` match no shorter code,
// one bit at a time; a sequence that matches nothing gives symbol 0.
int SlowDecode(JpegDecoder* d, const JpegDerivedTable* t, Bits& b, int32_t code, int length) {
  while (code > t->maxcode[length]) {
    code = (code << 1) | GetBits(d, b, 1);
    ++length;
  }
  if (length > 16) return 0;
  return t->definition->values[code + t->valoffset[length]];
}

// The wide-lookahead entry when it gives what the reader's own steps
// give: they would not fill on the way, since 8 bits are held at the start
// (after the fill rule, here when the bytes read ahead cover it) and all
// of the entry's bits are held. 0 otherwise.
inline int32_t FastCode(const JpegDerivedTable* t, Bits& b) {
  if (b.held < 8) {
    const int wanted = b.held + 8 * ((FILL_BITS - b.held + 7) >> 3);
    if (wanted > b.read) return 0;
    b.held = wanted;
  }
  // Bits past those read are zero, and an entry that uses them is longer
  // than the bits held.
  const int32_t entry = t->fast[Peek(b, JPEG_FAST_BITS)];
  const int length = entry & FAST_LENGTH;
  if (!length || length > b.held) return 0;
  Consume(b, length);
  return entry;
}

struct SlowCode {
  Bits bits;
  int32_t entry;
};

// A code by the reader's own steps: fill when fewer than 8 bits are held,
// the 8-bit lookahead, then bit by bit from length 9.
SlowCode NextCodeSlow(JpegDecoder* d, const JpegDerivedTable* t, Bits b) {
  if (b.held < 8) {
    Fill(d, b, 0);
    if (b.held < 8) {
      const int32_t first = GetBits(d, b, 1);
      const int symbol = SlowDecode(d, t, b, first, 1);
      return {b, symbol << 8};
    }
    if (const int32_t entry = FastCode(t, b)) return {b, entry};
  }
  const uint32_t peek = Peek(b, 8);
  if (const int length = t->lookLength[peek]) {
    Consume(b, length);
    return {b, t->lookSymbol[peek] << 8};
  }
  const int32_t first = GetBits(d, b, 9);
  const int symbol = SlowDecode(d, t, b, first, 9);
  return {b, symbol << 8};
}

// The next Huffman code of table t, as a fast-table entry whose bits have
// been consumed (magnitude bits folded in or not).
inline int32_t NextCode(JpegDecoder* d, const JpegDerivedTable* t, Bits& b) {
  if (const int32_t entry = FastCode(t, b)) return entry;
  const SlowCode slow = NextCodeSlow(d, t, b);
  b = slow.bits;
  return slow.entry;
}

// A coefficient's value from a decoded entry whose symbol has magnitude
// size s (the low nibble of the symbol).
inline int32_t Magnitude(JpegDecoder* d, Bits& b, int32_t entry, int s) {
  if (entry & FAST_FOLDED) return entry >> 16;
  return s ? Extend(GetBits(d, b, s), s) : 0;
}

// Decodes one block into `coef` (all zero on entry) and its whole DC
// term into `dc`; returns the number of leading zigzag positions that may
// hold non-zero values.
int DecodeBlock(JpegDecoder* d, Bits& b, int scanIndex, int16_t* coef, int32_t* dc) {
  const int32_t dcEntry = NextCode(d, d->dcTables[scanIndex], b);
  const int32_t diff = Magnitude(d, b, dcEntry, (dcEntry >> 8) & 0xFF);
  *dc = d->dcPrediction[scanIndex] =
      static_cast<int32_t>(static_cast<uint32_t>(d->dcPrediction[scanIndex]) + static_cast<uint32_t>(diff));
  coef[0] = static_cast<int16_t>(*dc);
  const JpegDerivedTable* ac = d->acTables[scanIndex];
  int last = 0;
  for (int k = 1; k < 64; ++k) {
    const int32_t entry = NextCode(d, ac, b);
    const int run = (entry >> 12) & 15;
    if (entry & FAST_FOLDED) {
      k += run;
      coef[kRunToNatural[k]] = static_cast<int16_t>(entry >> 16);
      last = k;
      continue;
    }
    const int s = (entry >> 8) & 15;
    if (s == 0) {
      if (run != 15) break;  // end of block
      k += 15;
      continue;
    }
    k += run;
    coef[kRunToNatural[k]] = static_cast<int16_t>(Extend(GetBits(d, b, s), s));
    last = k;
  }
  return (last < 63 ? last : 63) + 1;
}

void ResetPredictions(JpegDecoder* d) {
  for (int32_t& p : d->dcPrediction) p = 0;
}

// After an interval: find RSTn and resynchronise when the markers are not
// the expected ones. The bits held are dropped, and with them any read
// ahead, which a marker search would skip as well.
void ProcessRestart(JpegDecoder* d) {
  d->bitBuffer = 0;
  d->bitsRead = d->bitCount = 0;
  if (!d->pendingMarker) d->pendingMarker = NextJpegMarker(d->source);
  const int expected = d->nextRestart;
  if (d->pendingMarker == M_RST0 + expected) {
    d->pendingMarker = 0;
  } else {
    for (;;) {
      const int m = d->pendingMarker;
      const bool restart = m >= M_RST0 && m <= M_RST7;
      const int ahead = (m - M_RST0 - expected) & 7;  // distance from the expected number
      if (m < M_SOF0 || (restart && (ahead == 7 || ahead == 6))) {
        d->pendingMarker = NextJpegMarker(d->source);  // junk, or a restart already passed
        continue;
      }
      if (restart && ahead != 1 && ahead != 2) d->pendingMarker = 0;  // too far: drop it
      break;  // other markers and the next two restarts stay pending
    }
  }
  d->nextRestart = (expected + 1) & 7;
  ResetPredictions(d);
  d->restartsLeft = d->restartInterval;
  d->markerReached = d->pendingMarker != 0;
  if (!d->pendingMarker) d->dataExhausted = false;
}

// Decodes the next MCU into the block buffer; false when the data ended.
bool DecodeMcu(JpegDecoder* d) {
  if (d->restartInterval != 0 && d->restartsLeft == 0) ProcessRestart(d);
  if (d->dataExhausted) {
    for (int i = 0; i < d->blocksPerMcu; ++i) {
      d->blockExtent[i] = 1;
      d->blockDc[i] = 0;
    }
  } else {
    Bits b{d->bitBuffer, d->bitsRead, d->bitCount};
    for (int i = 0; i < d->blocksPerMcu; ++i)
      d->blockExtent[i] = DecodeBlock(d, b, d->mcuBlockComponent[i], d->blocks + 64 * i, &d->blockDc[i]);
    d->bitBuffer = b.buffer;
    d->bitsRead = b.read;
    d->bitCount = b.held;
  }
  --d->restartsLeft;
  return !d->sourceFailed;
}

void ClearBlocks(JpegDecoder* d) {
  for (int i = 0; i < d->blocksPerMcu; ++i) {
    int16_t* coef = d->blocks + 64 * i;
    if (d->blockExtent[i] > 16)
      std::memset(coef, 0, 64 * sizeof(int16_t));
    else
      for (int z = 0; z < d->blockExtent[i]; ++z) coef[kZigzagToNatural[z]] = 0;
  }
}

bool LayOutMcu(JpegDecoder* d) {
  if (d->scanComponentCount == 1) {
    JpegComponent* c = d->scanComponents[0];
    d->mcusPerRow = c->widthInBlocks;
    d->mcuRows = c->heightInBlocks;
    d->blocksPerMcu = 1;
    d->mcuBlockComponent[0] = 0;
    c->lastColumnBlocks = 1;
    c->lastBandBlocks = c->heightInBlocks % c->v ? c->heightInBlocks % c->v : c->v;
    return true;
  }
  d->mcusPerRow = CeilDiv(d->width, 8L * d->hmax);
  d->mcuRows = CeilDiv(d->height, 8L * d->vmax);
  d->blocksPerMcu = 0;
  for (int i = 0; i < d->scanComponentCount; ++i) {
    JpegComponent* c = d->scanComponents[i];
    const int blocks = c->h * c->v;
    if (d->blocksPerMcu + blocks > JPEG_MAX_MCU_BLOCKS) return false;
    for (int j = 0; j < blocks; ++j) d->mcuBlockComponent[d->blocksPerMcu++] = i;
    c->lastColumnBlocks = c->widthInBlocks % c->h ? c->widthInBlocks % c->h : c->h;
    c->lastBandBlocks = c->heightInBlocks % c->v ? c->heightInBlocks % c->v : c->v;
  }
  return true;
}

// The derived table of DHT slot `slot`, built once per decode.
const JpegDerivedTable* DerivedTable(JpegDecoder* d, JpegDerivedTable** built, int slot, bool dc) {
  if (slot < 0 || slot >= JPEG_TABLE_SLOTS) return nullptr;
  const JpegHuffmanDefinition* definition = dc ? d->dcDefinitions[slot] : d->acDefinitions[slot];
  if (!definition) return nullptr;
  if (!built[slot]) {
    auto* table = static_cast<JpegDerivedTable*>(PoolAlloc(&d->pool, sizeof(JpegDerivedTable)));
    if (!table || !BuildDerivedTable(definition, dc, table)) return nullptr;
    built[slot] = table;
  }
  return built[slot];
}

// The wide-lookahead entry for the JPEG_FAST_BITS-bit pattern `bits`, which
// begins with a code of `length` bits for `symbol`.
int32_t FastEntry(int length, int symbol, bool dc, int bits) {
  const int s = dc ? symbol : symbol & 15;
  const int total = length + s;
  if ((!dc && s == 0) || total > JPEG_FAST_BITS) return length | (symbol << 8);
  const int32_t value = s ? Extend((bits >> (JPEG_FAST_BITS - total)) & ((1 << s) - 1), s) : 0;
  return total | FAST_FOLDED | (symbol << 8) | static_cast<int32_t>(static_cast<uint32_t>(value) << 16);
}
}  // namespace

bool BuildDerivedTable(const JpegHuffmanDefinition* definition, bool dc, JpegDerivedTable* t) {
  uint8_t sizes[257];
  int count = 0;
  for (int length = 1; length <= 16; ++length)
    for (int i = 0; i < definition->counts[length]; ++i) {
      if (count >= 256) return false;
      sizes[count++] = static_cast<uint8_t>(length);
    }
  sizes[count] = 0;

  int32_t codes[256];
  int32_t code = 0;
  for (int p = 0, size = sizes[0]; sizes[p]; ++size) {
    while (sizes[p] == size) codes[p++] = code++;
    if (code >= (1 << size)) return false;  // a code of all ones, or too many codes
    code <<= 1;
  }

  for (int length = 1, p = 0; length <= 16; ++length) {
    if (definition->counts[length]) {
      t->valoffset[length] = p - codes[p];
      p += definition->counts[length];
      t->maxcode[length] = codes[p - 1];
    } else {
      t->maxcode[length] = -1;
    }
  }
  t->maxcode[17] = 0xFFFFF;
  t->definition = definition;

  std::memset(t->lookLength, 0, sizeof t->lookLength);
  for (int length = 1, p = 0; length <= 8; ++length)
    for (int i = 0; i < definition->counts[length]; ++i, ++p) {
      const int first = codes[p] << (8 - length);
      for (int j = 0; j < (1 << (8 - length)); ++j) {
        t->lookLength[first + j] = static_cast<uint8_t>(length);
        t->lookSymbol[first + j] = definition->values[p];
      }
    }

  if (dc)
    for (int i = 0; i < count; ++i)
      if (definition->values[i] > 15) return false;

  // Codes are prefix-free: a pattern that begins with a code of up to
  // JPEG_FAST_BITS bits begins with no other; the rest stay 0.
  std::memset(t->fast, 0, sizeof t->fast);
  for (int length = 1, p = 0; length <= JPEG_FAST_BITS; ++length)
    for (int i = 0; i < definition->counts[length]; ++i, ++p) {
      const int first = codes[p] << (JPEG_FAST_BITS - length);
      for (int j = 0; j < (1 << (JPEG_FAST_BITS - length)); ++j)
        t->fast[first + j] = FastEntry(length, definition->values[p], dc, first + j);
    }
  return true;
}

int StartJpegDecode(JpegDecoder* d) {
  if (!SetupUpsampling(d)) return 0;
  if (d->arithmetic) return 0;
  if (d->progressive) {
    d->errorCode = JPEG_ERROR_PROGRESSIVE;
    return 0;
  }
  d->blocks = static_cast<int16_t*>(PoolAlloc(&d->pool, JPEG_MAX_MCU_BLOCKS * 64 * sizeof(int16_t)));
  if (!d->blocks) return 0;
  for (int i = 0; i < d->componentCount; ++i) {
    const JpegComponent& c = d->components[i];
    for (int set = 0; set < d->bandSets; ++set) {
      d->bands[set][i] = PoolSampleArray(&d->pool, 8 * c.v, 8 * c.widthInBlocks);
      if (!d->bands[set][i]) return 0;
    }
  }
  if (!LayOutMcu(d)) return 0;

  JpegDerivedTable* builtDc[JPEG_TABLE_SLOTS] = {};
  JpegDerivedTable* builtAc[JPEG_TABLE_SLOTS] = {};
  for (int i = 0; i < d->scanComponentCount; ++i) {
    JpegComponent* c = d->scanComponents[i];
    if (c->tq >= JPEG_TABLE_SLOTS || !d->quantTables[c->tq]) return 0;
    auto* quant = static_cast<JpegQuantCopy*>(PoolAlloc(&d->pool, sizeof(JpegQuantCopy)));
    if (!quant) return 0;
    quant->narrow = true;
    for (int k = 0; k < 64; ++k) {
      quant->entries[k] = d->quantTables[c->tq][k];
      quant->words[k] = static_cast<int16_t>(quant->entries[k]);
      if (quant->entries[k] > 32767) quant->narrow = false;
    }
    c->quant = quant;
    d->dcTables[i] = DerivedTable(d, builtDc, c->td, true);
    d->acTables[i] = DerivedTable(d, builtAc, c->ta, false);
    if (!d->dcTables[i] || !d->acTables[i]) return 0;
  }
  ResetPredictions(d);
  d->restartsLeft = d->restartInterval;
  d->bitBuffer = 0;
  d->bitsRead = d->bitCount = 0;
  d->markerReached = d->sourceEnded = d->sourceFailed = false;
  d->dataExhausted = false;
  d->nextBand = 0;
  return 1;
}

int DecodeBand(JpegDecoder* d, uint8_t** const* bands) {
  if (d->nextBand >= d->bandCount) return 0;
  const bool lastBand = d->nextBand == d->bandCount - 1;
  if (d->scanComponentCount == 1) {
    const JpegComponent* c = d->scanComponents[0];
    const int blockRows = lastBand ? c->lastBandBlocks : c->v;
    for (int row = 0; row < blockRows; ++row)
      for (int m = 0; m < d->mcusPerRow; ++m) {
        if (!DecodeMcu(d)) return 0;
        InverseDct(c->quant, d->blocks, d->blockDc[0], bands[c->index] + 8 * row, 8 * m, d->blockExtent[0]);
        ClearBlocks(d);
      }
  } else {
    for (int m = 0; m < d->mcusPerRow; ++m) {
      if (!DecodeMcu(d)) return 0;
      const bool lastColumn = m == d->mcusPerRow - 1;
      int block = 0;
      for (int i = 0; i < d->scanComponentCount; ++i) {
        const JpegComponent* c = d->scanComponents[i];
        const int columns = lastColumn ? c->lastColumnBlocks : c->h;
        const int rows = lastBand ? c->lastBandBlocks : c->v;
        for (int by = 0; by < c->v; ++by)
          for (int bx = 0; bx < c->h; ++bx, ++block)
            if (by < rows && bx < columns)
              InverseDct(c->quant, d->blocks + 64 * block, d->blockDc[block], bands[c->index] + 8 * by,
                         8 * (m * c->h + bx), d->blockExtent[block]);
      }
      ClearBlocks(d);
    }
  }
  return ++d->nextBand < d->bandCount ? JPEG_BAND_MORE : JPEG_BAND_LAST;
}
