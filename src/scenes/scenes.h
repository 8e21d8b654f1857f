// The seven scenes of the show, in show order.
#ifndef INTRO_SCENES_SCENES_H_
#define INTRO_SCENES_SCENES_H_

namespace intro {

void OpeningScene();
// The set-up always runs; the timed part only while AbortFlag is clear.
void FirstObjectScene();
void SecondObjectScene();
void SwingingScene();
void CreditsScene();
void NecessityScene();
void ConnectingPeopleScene();

}  // namespace intro

#endif  // INTRO_SCENES_SCENES_H_
