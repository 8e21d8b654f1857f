// The S3M song: the image the player plays, its copy in DOS memory that the sequencer
// reads at interrupt time, and the upload of its samples into the card's DRAM.
#ifndef INTRO_MUSIC_SONG_H_
#define INTRO_MUSIC_SONG_H_

#include <cstdint>

#include "machine/machine.h"

namespace intro::music {

// The S3M file the player installs. The built-in song unless replaced; the image must
// stay valid while the player uses it.
void SetSongImage(const uint8_t* image, uint32_t size);
void UseBuiltInSong();

inline constexpr uint16_t kHeaderCopySize = 96;
inline constexpr uint16_t kOrderListOffset = 0x60;
inline constexpr uint16_t kUploadChunk = 4096;

// The first 96 bytes of the file, kept by the player.
extern uint8_t PlayerHeaderCopy[kHeaderCopySize];
// The block holding the front of the file (header to the last pattern); 0 when none.
extern Segment SongCopy;
// Its size in paragraphs.
extern uint16_t SongCopySize;
// Staging area for one chunk of sample bytes.
extern uint8_t UploadBuffer[kUploadChunk];

// Counts and tempo from PlayerHeaderCopy.
uint16_t OrderCount();
uint16_t InstrumentCount();
uint16_t PatternCount();
uint8_t InitialTempo();

// Little-endian reads from SongCopy at 16-bit offsets (wrapping inside the block's
// 64 KiB window, as segment:offset addressing does).
uint8_t SongByte(uint16_t offset);
uint16_t SongWord(uint16_t offset);
uint32_t SongDword(uint16_t offset);
void StoreSongDword(uint16_t offset, uint32_t value);

// Offsets in SongCopy of instrument `number` (1..count) and pattern `number`.
uint16_t InstrumentHeaderOffset(uint8_t number);
uint16_t PatternOffset(uint8_t number);

// Instrument header fields.
inline constexpr uint16_t kInsType = 0x00;
inline constexpr uint16_t kInsSampleParapointer = 0x0E;
inline constexpr uint16_t kInsLength = 0x10;
inline constexpr uint16_t kInsLoopBegin = 0x14;
inline constexpr uint16_t kInsLoopEnd = 0x18;
inline constexpr uint16_t kInsVolume = 0x1C;
inline constexpr uint16_t kInsFlags = 0x1F;
inline constexpr uint16_t kInsC2Speed = 0x20;
inline constexpr uint16_t kInsDramAddress = 0x2C;

// Size of the song block in paragraphs, from the last pattern slot.
uint16_t SongCopyParagraphs();
// Copies the header and asks DOS for the song block. False, with nothing held, when DOS
// has no block of that size. Runs before any card access so that a failure touches no
// port.
bool ReserveSongCopy();
// Fills the held block from the image, uploads the samples and sets the tempo from the
// header. Without a block only the tempo is set.
void InstallSong();
void UploadSamples();
// Gives the block back to DOS.
void ReleaseSongCopy();

// Back to the load-time values, the built-in song included (tests).
void ResetSong();

}  // namespace intro::music

#endif  // INTRO_MUSIC_SONG_H_
