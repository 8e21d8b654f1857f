#include "show/driver.h"

#include "core/clock.h"
#include "core/pages.h"
#include "core/random.h"
#include "effects/rotozoom.h"
#include "engine3d/mesh.h"
#include "machine/machine.h"
#include "machine/show_hooks.h"
#include "music/player.h"
#include "music/player_control.h"
#include "scenes/scenes.h"

namespace intro {
namespace {

// "Gus", a blank in the console code page, "(y/n)"; no line break.
constexpr uint8_t kPrompt[9] = {0x47, 0x75, 0x73, 0xFF, 0x28, 0x79, 0x2F, 0x6E, 0x29};

void RunScene(const char* name, void (*scene)()) {
  SceneStarted(name);
  scene();
}

// Module state as the program image holds it when loaded.
void LoadProgramState() {
  LoadMeshes();
  ResetRandom();
  music::ResetPlayer();
  AbortFlag = 0;
  MusicOn = 0;
}

}  // namespace

int RunShow() {
  LoadProgramState();

  // The four Pages first: a block DOS cannot supply ends the run before the prompt.
  Page* const pages[4] = {&PageA, &PageB, &PageC, &PageD};
  for (int i = 0; i < 4; ++i) {
    if (!AllocatePage(pages[i])) {
      for (int j = 0; j < i; ++j) FreePage(*pages[j]);
      ReportProblem("not enough conventional memory for the four 64 KiB pages");
      return 1;
    }
  }
  // The rotozoomer tables, then the question and its one key.
  BuildRotozoomTables();
  for (uint8_t c : kPrompt) DosWriteChar(c);
  MusicOn = BiosReadKey() == 'y' ? 1 : 0;
  // From here the keyboard is only polled. The music starts before the mode set, the
  // clock after the first mesh is prepared, and three black seconds pass.
  KeyboardIrqOff();
  if (MusicOn) {
    PlayerInit();
    SetMusicVolume(120);
  }
  BiosSetVideoMode(0x13);
  PrepareMesh(Mesh1);
  StartClock();
  SetTickCount(0);
  WaitWhileTickAtMost(3000);
  AbortFlag = 0;
  SetTickCount(0);

  // The scenes in show order. Esc skips the ones still to come, but the first object
  // scene always runs its set-up.
  RunScene(kSceneNames[0], OpeningScene);
  SetTickCount(0);
  RunScene(kSceneNames[1], FirstObjectScene);
  if (!AbortFlag) RunScene(kSceneNames[2], SecondObjectScene);
  if (!AbortFlag) RunScene(kSceneNames[3], SwingingScene);
  if (!AbortFlag) RunScene(kSceneNames[4], CreditsScene);
  if (!AbortFlag) RunScene(kSceneNames[5], NecessityScene);
  if (!AbortFlag) RunScene(kSceneNames[6], ConnectingPeopleScene);

  // Shutdown in a fixed order: the keyboard unmask must follow the player's restore
  // of the masks it found.
  BiosSetVideoMode(0x03);
  if (MusicOn) PlayerStop();
  KeyboardIrqOn();
  for (Page* page : pages) FreePage(*page);
  StopClock();
  return 0;
}

}  // namespace intro
