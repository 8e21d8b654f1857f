/*
 * Plays the packed song patterns on the card's voices, one call of PlayerTick at a time. When a
 * row is due, ReadRow unpacks it into ChannelState and RowEffects applies what happens once per
 * row. On every tick UpdateVoices then starts triggered notes and writes volumes, and TickEffects
 * moves volumes and periods on. That order matters: a row effect can still cancel a note's start,
 * and a tick effect works on the note just started. ChannelState carries notes, volumes and effect
 * memories from row to row.
 */
#include "music/sequencer.h"

#include "music/gus.h"
#include "music/song.h"

namespace intro::music {

// Ticks per row. TickCounter runs from 0, the tick that reads the row, to Speed - 1.
uint16_t Speed = 7;
uint16_t TickCounter = 0;
uint8_t RowIndex = 0;
uint16_t OrderIndex = 0;
// Offset of the next packed byte from the start of the current pattern, past its length word.
uint16_t PatternCursor = 2;
// Added to TickAccumulator at each timer interrupt; SetTempo derives it from the tempo.
uint16_t TickStep = 200;
uint16_t TickAccumulator = 0;
uint16_t MasterVolume = 256;
// A packed row can name 32 channels, so all of them are decoded; only the first kSoundingChannels
// reach a voice.
Channel ChannelState[kChannels] = {};

namespace {

constexpr uint8_t kRowsPerPattern = 64;
// A pattern starts with its 16-bit packed length.
constexpr uint16_t kPatternStart = 2;
constexpr uint8_t kSampledInstrument = 1;
constexpr uint8_t kLoopFlag = 0x01;
// The lowest period the card's frequency formula takes.
constexpr int32_t kMinimumPeriod = 6;

// Set by ReadRow when the row it read was the pattern's last, so that play has
// already moved on to the next order.
bool RowEndedPattern = false;

uint8_t InstrumentByte(uint8_t instrument, uint16_t field) {
  return SongByte(static_cast<uint16_t>(InstrumentHeaderOffset(instrument) + field));
}

uint16_t InstrumentC2Speed(uint8_t instrument) {
  return SongWord(static_cast<uint16_t>(InstrumentHeaderOffset(instrument) + kInsC2Speed));
}

uint8_t LowNibble(uint8_t value) { return value & 0x0F; }
uint8_t HighNibble(uint8_t value) { return value >> 4; }

// A parameter of 0 repeats the channel's last one. Arpeggio keeps its parameter in the same
// SlideMemory, so each effect can pick up the other's value.
uint8_t TakeSlideParameter(Channel& channel, uint8_t value) {
  if (value == 0) return channel.SlideMemory;
  channel.SlideMemory = value;
  return value;
}

// The once-per-row half of the volume slide: 0x3F adds 3, 0xF2 takes away 2. The low nibble is
// tested first, so 0xFF adds 15. 0x0F and 0xF0 add or subtract 0 here and act as ordinary slides
// in VolumeSlideTick.
void VolumeSlideFine(Channel& channel, uint8_t parameter) {
  const uint8_t v = TakeSlideParameter(channel, parameter);
  if (LowNibble(v) == 0x0F) {
    const int volume = channel.Volume + HighNibble(v);
    channel.Volume = static_cast<uint8_t>(volume > 64 ? 64 : volume);
  } else if (HighNibble(v) == 0x0F) {
    const int volume = channel.Volume - LowNibble(v);
    channel.Volume = static_cast<uint8_t>(volume < 0 ? 0 : volume);
  }
}

void VolumeSlideTick(Channel& channel, uint8_t parameter) {
  const uint8_t v = TakeSlideParameter(channel, parameter);
  if (v > 0xF0) return;                           // fine down: row only
  if (LowNibble(v) == 0x0F && v != 0x0F) return;  // fine up: row only
  // A zero high nibble slides down by the low one; otherwise the high nibble slides up and the low
  // one is ignored. The row's own tick counts too: at Speed 7, parameter 0x02 lowers the volume by
  // 14 over the row.
  if (v <= 0x0F) {
    const int volume = channel.Volume - v;
    channel.Volume = static_cast<uint8_t>(volume < 0 ? 0 : volume);
  } else {
    const int volume = channel.Volume + HighNibble(v);
    channel.Volume = static_cast<uint8_t>(volume > 64 ? 64 : volume);
  }
}

// Moves the period four units per speed step towards PortaTarget and stops exactly there: from
// 1000 to a target of 1010 at speed 4, the sum 1016 is cut to 1010. PortaUp means a rising period,
// hence a falling pitch. The sums are 32 bits wide so that they cannot wrap before they are
// compared.
void PortamentoStep(uint8_t voice, Channel& channel, uint8_t parameter) {
  const uint8_t v = parameter != 0 ? parameter : channel.PortaSpeed;
  if (v == 0) return;
  channel.PortaSpeed = v;
  const int32_t step = 4 * v;
  if (channel.PortaUp) {
    const int32_t period = channel.Period + step;
    channel.Period =
        period > channel.PortaTarget ? channel.PortaTarget : static_cast<uint16_t>(period);
  } else {
    const int32_t period = channel.Period - step;
    channel.Period = (period < 0 || period < channel.PortaTarget) ? channel.PortaTarget
                                                                  : static_cast<uint16_t>(period);
  }
  FrequencyHook(voice, channel.Period);
}

void Vibrato(uint8_t voice, Channel& channel, uint8_t parameter) {
  // Each nibble has its own memory: a zero depth or speed keeps the channel's previous one.
  if (LowNibble(parameter) != 0) {
    channel.VibratoSettings =
        static_cast<uint8_t>((channel.VibratoSettings & 0xF0) | LowNibble(parameter));
  }
  if (HighNibble(parameter) != 0) {
    channel.VibratoSettings =
        static_cast<uint8_t>((channel.VibratoSettings & 0x0F) | (parameter & 0xF0));
  }
  const uint8_t depth = LowNibble(channel.VibratoSettings);
  const uint8_t speed = HighNibble(channel.VibratoSettings);
  // VibratoPos covers a full cycle in 256 steps: the table's 32 entries serve 0..127 as added
  // offsets and 128..255 as subtracted ones. Depth 4 at the peak gives 4 * 255 >> 7 = 7, times 4 =
  // 28 period units.
  const int index = (channel.VibratoPos >> 2) & 0x1F;
  const int32_t offset = ((depth * VibratoSine[index]) >> 7) * 4;
  int32_t period = channel.VibratoPos < 128 ? channel.Period + offset : channel.Period - offset;
  // Below a low base period the swing would leave the card's range.
  if (period < kMinimumPeriod) period = kMinimumPeriod;
  // Only the card gets the swung period. channel.Period stays the centre, so the swing does not
  // drift.
  FrequencyHook(voice, static_cast<uint16_t>(period));
  // Wraps at 256 by the cast; at speed 8 a cycle takes 8 ticks.
  channel.VibratoPos = static_cast<uint8_t>(channel.VibratoPos + 4 * speed);
}

// `note` raised by `semitones`, carrying into the octave in the high nibble.
uint8_t RaiseNote(uint8_t note, uint8_t semitones) {
  int semitone = LowNibble(note) + semitones;
  int octave = HighNibble(note);
  // Two carries are enough, since the sum is at most 15 + 15 = 30. Note 0x4A raised by 7 gives 17,
  // which becomes 0x55.
  for (int i = 0; i < 2 && semitone >= 12; ++i) {
    semitone -= 12;
    ++octave;
  }
  return static_cast<uint8_t>((octave << 4) | semitone);
}

void Arpeggio(uint8_t voice, Channel& channel, uint8_t parameter) {
  const uint8_t v = parameter != 0 ? parameter : channel.SlideMemory;
  channel.SlideMemory = v;
  // Zero until StartNote has given the channel a pitched note.
  if (channel.NoteC2Speed == 0) return;
  // After a note off there is no note to build the chord on.
  if (channel.Note >= kNoteOff) return;
  uint8_t note = channel.Note;
  // The step comes from the ticks left in the row, so the chord's first note depends on Speed: 6
  // begins with the high nibble, 7 with the low one.
  switch (static_cast<uint16_t>(Speed - TickCounter) % 3) {
    case 0:
      note = RaiseNote(channel.Note, HighNibble(v));
      break;
    case 1:
      note = RaiseNote(channel.Note, LowNibble(v));
      break;
    default:
      break;
  }
  // Unlike Vibrato this changes channel.Period, so a following slide or vibrato starts from the
  // last chord note.
  channel.Period = NotePeriod(note, channel.NoteC2Speed);
  FrequencyHook(voice, channel.Period);
}

// The effect's parameter is not used; play goes on at row 0 of the next order. ReadRow has
// finished the current row by now, so moving the cursor does not disturb it.
void PatternBreak() {
  // A break on the last row: the row's end has already moved play to row 0 of the next
  // order, which is where the break leads.
  if (RowEndedPattern) return;
  ++OrderIndex;
  PatternCursor = kPatternStart;
  RowIndex = 0;
  OrderWrap();
}

void TonePortamentoRow(Channel& channel) {
  // Cleared before UpdateVoices sees it, so the row's note becomes the slide's target instead of
  // restarting the sample.
  channel.TriggerFlag = 0;
  // Instrument 0 names no header: a channel that has had no instrument has no target.
  if (channel.Note >= kNoteOff || channel.Instrument == 0) return;
  channel.PortaTarget = NotePeriod(channel.Note, InstrumentC2Speed(channel.Instrument));
  channel.PortaUp = channel.PortaTarget >= channel.Period;
}

// Points the voice at the instrument's sample and starts it. The voice is silenced and stopped
// before its addresses change, and RunVoice comes last, once position, end and frequency are set.
// A note off or an instrument that is not sampled returns early and leaves the voice stopped.
void StartNote(uint8_t voice, Channel& channel) {
  SilenceVoice(voice);
  StopVoice(voice);
  const uint16_t header = InstrumentHeaderOffset(channel.Instrument);
  auto field = [header](uint16_t offset) { return static_cast<uint16_t>(header + offset); };
  if (SongByte(header) != kSampledInstrument) return;
  // Written into the header by UploadSamples; the loop and end offsets are relative to it.
  const uint32_t dram = SongDword(field(kInsDramAddress));
  const bool looped = (SongByte(field(kInsFlags)) & kLoopFlag) != 0;
  uint32_t start = dram;
  // The offset counts in 256-byte steps: 0x10 starts 4096 bytes into the sample.
  if (channel.Command == kEffectSampleOffset) start += static_cast<uint32_t>(channel.Info) * 256;
  SetVoicePosition(voice, start);
  SetVoiceLoopStart(voice, dram + SongDword(field(kInsLoopBegin)));
  SetVoiceEnd(voice, dram + SongDword(field(looped ? kInsLoopEnd : kInsLength)));
  if (channel.Note >= kNoteOff) return;
  const uint16_t c2_speed = SongWord(field(kInsC2Speed));
  channel.Period = NotePeriod(channel.Note, c2_speed);
  channel.NoteC2Speed = EffectiveC2Speed(c2_speed);
  StartVoiceFrequency(voice, channel.Period);
  RunVoice(voice, looped);
}

}  // namespace

void SetTempo(uint8_t tempo) {
  if (tempo < 20) return;
  // A tempo means tempo * 2 / 5 ticks a second, and the timer interrupts 2500 times a second, so
  // the step is 65536 * (tempo * 2 / 5) / 2500. Tempo 125 gives 1310, or about 50 ticks a second.
  // The largest, 255, gives 2673 and fits easily.
  TickStep = static_cast<uint16_t>(static_cast<uint32_t>(tempo) * 262144u / 25000u);
  TickAccumulator = 0;
}

uint16_t EffectiveC2Speed(uint16_t c2_speed) { return c2_speed > 4000 ? c2_speed : 8363; }

uint16_t NotePeriod(uint8_t note, uint16_t c2_speed) {
  int semitone = LowNibble(note);
  int octave = HighNibble(note);
  // Semitones 12..15 are read as the first four of the next octave.
  if (semitone >= 12) {
    semitone -= 12;
    ++octave;
  }
  // The divisor is at least 4001, so the quotient is at most 57255 and fits 16 bits. Each octave
  // halves the period: note 0x40 at 8363 gives 1712 * 16 >> 4 = 1712.
  const uint32_t period = PeriodTable[semitone] * 16u * 8363u / EffectiveC2Speed(c2_speed);
  return static_cast<uint16_t>(static_cast<uint16_t>(period) >> octave);
}

uint16_t ChannelVolumeWord(uint8_t volume) {
  // MasterVolume 256 leaves the volume as it is; at 250, volume 64 becomes index 62.
  const uint32_t index = volume * static_cast<uint32_t>(MasterVolume) >> 8;
  // Volumes above full scale stay at full scale.
  return VolumeTable[index > 64 ? 64 : index];
}

// Runs at interrupt time, called by CardInterrupt. TickCounter is raised before the test, so after
// a reset the first row is read on the seventh tick.
void PlayerTick() {
  ++TickCounter;
  if (TickCounter >= Speed) {
    TickCounter = 0;
    ReadRow();
    RowEffects();
  }
  // Volumes are written before TickEffects changes them, so a slide is heard one tick later;
  // frequency changes go out at once.
  UpdateVoices();
  TickEffects();
}

void OrderWrap() {
  // Past the end of the list or at a 0xFF entry the song starts over from the first order.
  if (OrderIndex >= OrderCount() ||
      SongByte(static_cast<uint16_t>(kOrderListOffset + OrderIndex)) == 0xFF) {
    OrderIndex = 0;
  }
}

void ReadRow() {
  const uint8_t pattern = SongByte(static_cast<uint16_t>(kOrderListOffset + OrderIndex));
  const uint16_t base = PatternOffset(pattern);
  // Commands last for one row. Note, Instrument and Volume stay, since later rows may leave them
  // out.
  for (Channel& channel : ChannelState) {
    channel.Command = 0;
    channel.Info = 0;
  }
  auto next = [base]() { return SongByte(static_cast<uint16_t>(base + PatternCursor++)); };
  const uint16_t instrument_count = InstrumentCount();
  // Each entry is a flag byte, then the fields it announces, with the channel in its low five
  // bits; a zero byte ends the row. 0xA3 is channel 3 with note, instrument, command and
  // parameter, five bytes in all.
  for (uint8_t what = next(); what != 0; what = next()) {
    Channel& channel = ChannelState[what & 0x1F];
    if (what & 0x20) {
      const uint8_t note = next();
      const uint8_t instrument = next();
      if (note != kNoNote) channel.Note = note;
      // Set even when the note is kNoNote, so an instrument alone restarts the channel's last
      // note.
      channel.TriggerFlag = 1;
      // An instrument number beyond the song's instruments names nothing.
      if (instrument != 0 && instrument <= instrument_count) {
        channel.Instrument = instrument;
        channel.Volume = InstrumentByte(instrument, kInsVolume);
      }
    }
    if (what & 0x40) {
      const uint8_t volume = next();
      // Read after the instrument, so an explicit volume overrides the instrument's default.
      if (volume != kNoVolume) channel.Volume = volume;
    }
    if (what & 0x80) {
      channel.Command = next();
      channel.Info = next();
    }
  }
  ++RowIndex;
  RowEndedPattern = RowIndex >= kRowsPerPattern;
  if (RowEndedPattern) {
    ++OrderIndex;
    OrderWrap();
    PatternCursor = kPatternStart;
    RowIndex = 0;
  }
}

void RowEffects() {
  for (uint8_t voice = 0; voice < kSoundingChannels; ++voice) {
    Channel& channel = ChannelState[voice];
    switch (channel.Command) {
      case kEffectSetSpeed:
        channel.Command = 0;
        // TickCounter is 0 here, so the new speed already sets the length of the row just read.
        Speed = channel.Info;
        break;
      case kEffectPatternBreak:
        PatternBreak();
        break;
      case kEffectVolumeSlide:
        VolumeSlideFine(channel, channel.Info);
        break;
      case kEffectTonePortamento:
        TonePortamentoRow(channel);
        break;
      case kEffectSetTempo:
        channel.Command = 0;
        SetTempo(channel.Info);
        break;
      case kEffectSetPan: {
        // Parameters of 0x80 and above stay at the right edge.
        const uint8_t pan = channel.Info >> 3;
        WriteVoicePan(voice, pan > 15 ? 15 : pan);
        break;
      }
      default:
        break;
    }
  }
}

void UpdateVoices() {
  for (uint8_t voice = 0; voice < kSoundingChannels; ++voice) {
    Channel& channel = ChannelState[voice];
    if (channel.TriggerFlag == 1) {
      channel.TriggerFlag = 0;
      // A channel that has had no instrument yet has nothing to start.
      if (channel.Instrument != 0) StartNote(voice, channel);
    }
    // Written on every tick, started note or not, so a new MasterVolume takes effect at the next
    // tick.
    WriteVoiceVolume(voice, ChannelVolumeWord(channel.Volume));
  }
}

void TickEffects() {
  for (uint8_t voice = 0; voice < kSoundingChannels; ++voice) {
    Channel& channel = ChannelState[voice];
    switch (channel.Command) {
      case kEffectVolumeSlide:
        VolumeSlideTick(channel, channel.Info);
        break;
      case kEffectTonePortamento:
        PortamentoStep(voice, channel, channel.Info);
        break;
      case kEffectVibrato:
        Vibrato(voice, channel, channel.Info);
        break;
      case kEffectArpeggio:
        Arpeggio(voice, channel, channel.Info);
        break;
      case kEffectVibratoSlide:
        VolumeSlideTick(channel, channel.Info);
        // Info holds the slide here, so the vibrato gets 0 and goes on with its remembered
        // settings. The slide with portamento below does the same with PortaSpeed.
        Vibrato(voice, channel, 0);
        break;
      case kEffectPortamentoSlide:
        VolumeSlideTick(channel, channel.Info);
        PortamentoStep(voice, channel, 0);
        break;
      default:
        break;
    }
  }
}

void ResetSequencer() {
  Speed = 7;
  TickCounter = 0;
  RowIndex = 0;
  OrderIndex = 0;
  PatternCursor = kPatternStart;
  TickStep = 200;
  TickAccumulator = 0;
  MasterVolume = 256;
  for (Channel& channel : ChannelState) channel = Channel{};
  RowEndedPattern = false;
  FrequencyHook = SettledVoiceFrequency;
}

}  // namespace intro::music
