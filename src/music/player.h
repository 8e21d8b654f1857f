// The music player's face to the driver and the scenes.
#ifndef INTRO_MUSIC_PLAYER_H_
#define INTRO_MUSIC_PLAYER_H_

#include <cstdint>

namespace intro {

// Configures the card, installs the song and starts the card's timer. When the
// configuration names no usable card or the song block cannot be had, reports it in
// one line and leaves the machine untouched; PlayerRunning() then stays false.
void PlayerInit();
void SetMusicVolume(uint16_t volume);
void PlayerStop();
bool PlayerRunning();

}  // namespace intro

#endif  // INTRO_MUSIC_PLAYER_H_
