// The S3M sequencer: one tick per carry of the card interrupt's tempo accumulator,
// a row every Speed ticks, the notes on voices 0..15 and the effects A, C, D, G, H, J,
// K, L, O, T and X.
#ifndef INTRO_MUSIC_SEQUENCER_H_
#define INTRO_MUSIC_SEQUENCER_H_

#include <cstdint>

namespace intro::music {

extern uint16_t Speed;
extern uint16_t TickCounter;
extern uint8_t RowIndex;
extern uint16_t OrderIndex;
extern uint16_t PatternCursor;
extern uint16_t TickStep;
extern uint16_t TickAccumulator;
// Scale 0..256 of every channel volume; SetMusicVolume writes it with interrupts
// disabled, since the card's interrupt reads it.
extern uint16_t MasterVolume;

// S3M effect numbers (A = 1 .. Z = 26).
inline constexpr uint8_t kEffectSetSpeed = 1;          // A
inline constexpr uint8_t kEffectPatternBreak = 3;      // C
inline constexpr uint8_t kEffectVolumeSlide = 4;       // D
inline constexpr uint8_t kEffectTonePortamento = 7;    // G
inline constexpr uint8_t kEffectVibrato = 8;           // H
inline constexpr uint8_t kEffectArpeggio = 10;         // J
inline constexpr uint8_t kEffectVibratoSlide = 11;     // K
inline constexpr uint8_t kEffectPortamentoSlide = 12;  // L
inline constexpr uint8_t kEffectSampleOffset = 15;     // O
inline constexpr uint8_t kEffectSetTempo = 20;         // T
inline constexpr uint8_t kEffectSetPan = 24;           // X

inline constexpr uint8_t kNoteOff = 0xFE;
inline constexpr uint8_t kNoNote = 0xFF;
inline constexpr uint8_t kNoVolume = 0xFF;

struct Channel {
  uint8_t Note;
  uint8_t Instrument;
  uint8_t Volume;
  uint8_t Command;
  uint8_t Info;
  uint8_t TriggerFlag;
  uint16_t Period;
  uint16_t NoteC2Speed;
  uint16_t PortaTarget;
  bool PortaUp;
  uint8_t PortaSpeed;
  uint8_t SlideMemory;
  uint8_t VibratoSettings;
  uint8_t VibratoPos;
};

inline constexpr int kChannels = 32;
inline constexpr int kSoundingChannels = 16;
extern Channel ChannelState[kChannels];

// S3M periods of octave 0, C to B.
inline constexpr uint16_t PeriodTable[12] = {1712, 1616, 1524, 1440, 1356, 1280,
                                             1208, 1140, 1076, 1016, 960,  907};

// Half a sine: 255 * sin(pi * i / 32), rounded.
inline constexpr uint8_t VibratoSine[32] = {0,   25,  50,  74,  98,  120, 142, 162, 180, 197, 212,
                                            225, 236, 244, 250, 254, 255, 254, 250, 244, 236, 225,
                                            212, 197, 180, 162, 142, 120, 98,  74,  50,  25};

void PlayerTick();
void ReadRow();
void OrderWrap();
void RowEffects();
void UpdateVoices();
void TickEffects();
// Tempos below 20 change nothing.
void SetTempo(uint8_t tempo);
// The C2 speed a note is played at: `c2_speed` above 4000, else 8363.
uint16_t EffectiveC2Speed(uint16_t c2_speed);
uint16_t NotePeriod(uint8_t note, uint16_t c2_speed);
// The volume word for a channel volume at MasterVolume.
uint16_t ChannelVolumeWord(uint8_t volume);

// Back to the load-time values (tests; the show sets them once per run).
void ResetSequencer();

}  // namespace intro::music

#endif  // INTRO_MUSIC_SEQUENCER_H_
