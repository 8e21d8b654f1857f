// The player's hold on the machine: the card's timer, its interrupt vector and mask
// bit, and the interrupt routine that paces the sequencer.
#ifndef INTRO_MUSIC_PLAYER_CONTROL_H_
#define INTRO_MUSIC_PLAYER_CONTROL_H_

#include <cstdint>

namespace intro::music {

// The interrupt vector of a card IRQ; 0 for a line the card cannot use.
uint8_t IrqVector(uint8_t irq);

// Hooks the card's vector, unmasks its line and starts timer 1 (every 400 us).
void StartTimer();
// Stops timer 1, puts the masks and the vector back as StartTimer found them.
void StopTimer();
// The card's interrupt routine; entered with interrupts disabled.
void CardInterrupt();

// Back to the load-time values of every part of the player (tests).
void ResetPlayer();

}  // namespace intro::music

#endif  // INTRO_MUSIC_PLAYER_CONTROL_H_
