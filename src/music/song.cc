/*
 * Holds the song in two places: the front of the file goes into a DOS block for the sequencer, and
 * the samples go from the image into the card's DRAM. ReserveSongCopy must come first, since it
 * fills the header copy that the counts and list offsets are computed from. InstallSong then fills
 * the block, and UploadSamples notes each sample's DRAM address in the block's instrument header,
 * where StartNote finds it. Positions in the file are stored as paragraph numbers and become byte
 * offsets when multiplied by 16.
 */
#include "music/song.h"

#include "assets_data.h"
#include "music/gus.h"
#include "music/sequencer.h"

namespace intro::music {

uint8_t PlayerHeaderCopy[kHeaderCopySize] = {};
Segment SongCopy = 0;
uint16_t SongCopySize = 0;
uint8_t UploadBuffer[kUploadChunk] = {};

namespace {

const uint8_t* SongImage = kAssetSongS3m;
uint32_t SongImageSize = kAssetSongS3mSize;
// Null while no block is held. SongByte does not test it, so the reads below need a successful
// ReserveSongCopy.
uint8_t* SongCopyBytes = nullptr;

// A byte of the image; past its end reads as 0.
uint8_t ImageByte(uint32_t offset) { return offset < SongImageSize ? SongImage[offset] : 0; }

// A sample byte of the image; past its end reads as 0x80, the unsigned zero level.
uint8_t SampleByte(uint32_t offset) { return offset < SongImageSize ? SongImage[offset] : 0x80; }

uint16_t ImageWord(uint32_t offset) {
  return static_cast<uint16_t>(ImageByte(offset) | ImageByte(offset + 1) << 8);
}

uint16_t HeaderWord(uint16_t offset) {
  return static_cast<uint16_t>(PlayerHeaderCopy[offset] | PlayerHeaderCopy[offset + 1] << 8);
}

// Offset of the instrument parapointer list, then of the pattern parapointer list.
uint16_t InstrumentListOffset() { return static_cast<uint16_t>(kOrderListOffset + OrderCount()); }
// The two lists follow the order list directly: one byte per order, then one word per instrument.
uint16_t PatternListOffset() {
  return static_cast<uint16_t>(InstrumentListOffset() + 2 * InstrumentCount());
}

}  // namespace

void SetSongImage(const uint8_t* image, uint32_t size) {
  SongImage = image;
  SongImageSize = size;
}

void UseBuiltInSong() { SetSongImage(kAssetSongS3m, kAssetSongS3mSize); }

uint16_t OrderCount() { return HeaderWord(0x20); }
uint16_t InstrumentCount() { return HeaderWord(0x22); }
uint16_t PatternCount() { return HeaderWord(0x24); }
uint8_t InitialTempo() { return PlayerHeaderCopy[0x32]; }

uint8_t SongByte(uint16_t offset) { return SongCopyBytes[offset]; }

uint16_t SongWord(uint16_t offset) {
  return static_cast<uint16_t>(SongByte(offset) | SongByte(static_cast<uint16_t>(offset + 1)) << 8);
}

uint32_t SongDword(uint16_t offset) {
  return SongWord(offset) | static_cast<uint32_t>(SongWord(static_cast<uint16_t>(offset + 2)))
                                << 16;
}

void StoreSongDword(uint16_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    SongCopyBytes[static_cast<uint16_t>(offset + i)] = static_cast<uint8_t>(value >> (8 * i));
  }
}

uint16_t InstrumentHeaderOffset(uint8_t number) {
  // Instruments count from 1, so number 0 would read the word before the list; callers rule it
  // out. Patterns count from 0. An entry of 0x0012 means offset 0x120.
  const uint16_t entry = static_cast<uint16_t>(InstrumentListOffset() + 2 * (number - 1));
  return static_cast<uint16_t>(SongWord(entry) << 4);
}

uint16_t PatternOffset(uint8_t number) {
  const uint16_t entry = static_cast<uint16_t>(PatternListOffset() + 2 * number);
  return static_cast<uint16_t>(SongWord(entry) << 4);
}

uint16_t SongCopyParagraphs() {
  const uint16_t last_entry = static_cast<uint16_t>(PatternListOffset() + 2 * (PatternCount() - 1));
  // Read from the image, as the block does not exist yet when its size is needed.
  const uint16_t last = ImageWord(last_entry);
  const uint16_t packed_length = ImageWord(static_cast<uint32_t>(last) * 16);
  // The length is rounded up to whole paragraphs, with one to spare when it divides evenly. A last
  // pattern at paragraph 2048 with 291 bytes gives 18 + 1 + 2048 = 2067. This counts on the last
  // pattern slot lying furthest back in the file.
  return static_cast<uint16_t>((packed_length >> 4) + 1 + last);
}

bool ReserveSongCopy() {
  for (uint16_t i = 0; i < kHeaderCopySize; ++i) PlayerHeaderCopy[i] = ImageByte(i);
  const uint16_t paragraphs = SongCopyParagraphs();
  Segment segment = 0;
  // On failure the header copy stays filled, and PlayerInit uses it to compute the size for its
  // message.
  if (!DosAllocate(paragraphs, &segment)) return false;
  SongCopy = segment;
  SongCopySize = paragraphs;
  SongCopyBytes = SegmentBytes(segment);
  return true;
}

void InstallSong() {
  if (SongCopyBytes != nullptr) {
    // The window holds 64 KiB; a song file is smaller than that.
    const uint32_t bytes = static_cast<uint32_t>(SongCopySize) * 16;
    const uint32_t copied = bytes < 0x10000 ? bytes : 0x10000;
    // The block must be filled before the upload, which reads the instrument headers from it and
    // writes addresses back.
    for (uint32_t i = 0; i < copied; ++i) SongCopyBytes[i] = ImageByte(i);
    UploadSamples();
  }
  SetTempo(InitialTempo());
}

// Packs the samples into DRAM one after another from address 0, in instrument order. Instruments
// of a type other than 1 are skipped and take no space.
void UploadSamples() {
  uint32_t dram = 0;
  const uint16_t count = InstrumentCount();
  for (uint16_t number = 1; number <= count; ++number) {
    const uint16_t header = InstrumentHeaderOffset(static_cast<uint8_t>(number));
    if (SongByte(header) != 1) continue;
    uint16_t remaining = SongWord(static_cast<uint16_t>(header + kInsLength));
    uint32_t source =
        static_cast<uint16_t>(SongWord(static_cast<uint16_t>(header + kInsSampleParapointer)) << 4);
    StoreSongDword(static_cast<uint16_t>(header + kInsDramAddress), dram);
    while (remaining != 0) {
      // A sample goes over in pieces of at most 4096 bytes: 10000 bytes make 4096, 4096 and 1808.
      // An empty sample uploads nothing but still gets an address.
      const uint16_t chunk = remaining < kUploadChunk ? remaining : kUploadChunk;
      for (uint16_t i = 0; i < chunk; ++i) UploadBuffer[i] = SampleByte(source + i);
      PokeDram(dram, UploadBuffer, chunk);
      dram += chunk;
      source += chunk;
      remaining = static_cast<uint16_t>(remaining - chunk);
    }
  }
}

// The timer must be stopped first, since a tick reads the block. Clearing the pointer makes a
// second call do nothing.
void ReleaseSongCopy() {
  if (SongCopyBytes == nullptr) return;
  DosFree(SongCopy);
  SongCopy = 0;
  SongCopySize = 0;
  SongCopyBytes = nullptr;
}

void ResetSong() {
  UseBuiltInSong();
  for (uint8_t& byte : PlayerHeaderCopy) byte = 0;
  for (uint8_t& byte : UploadBuffer) byte = 0;
  SongCopy = 0;
  SongCopySize = 0;
  SongCopyBytes = nullptr;
}

}  // namespace intro::music
