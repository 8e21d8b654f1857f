// One object-scene frame (rotate, project, background, draw) for each mesh and style,
// at a fixed pose and averaged over the whole scene at 70 frames a second, next to a
// plain 64,000-byte copy measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "core/pages.h"
#include "engine3d/mesh.h"
#include "engine3d/raster.h"
#include "engine3d/raster_plain.h"
#include "engine3d/transform.h"
#include "machine/control.h"
#include "scenes/second_object_internal.h"

namespace intro {
namespace {

constexpr int kFrameMs = 14;  // about 70 frames a second

struct Pose {
  int16_t x, y, z;
  uint16_t angle_x, angle_y, angle_z;
};

enum class Scene { kFirstObject, kSecondObject, kNecessity, kConnectingPeople };

bool SetUpPages(benchmark::State& state) {
  machine::ResetMachine();
  for (Page* page : {&PageA, &PageB, &PageC, &PageD}) {
    if (!AllocatePage(page)) {
      state.SkipWithError("no Page");
      return false;
    }
  }
  uint8_t* environment = PageBytes(PageB);
  uint8_t* texture = PageBytes(PageC);
  uint8_t* background = PageBytes(PageD);
  for (int i = 0; i < 65536; ++i) {
    environment[i] = static_cast<uint8_t>(16 + ((i * 7 + (i >> 8) * 3) & 63));
    texture[i] = static_cast<uint8_t>((i >> 6) % 5);
    background[i] = static_cast<uint8_t>(80 + (i % 320) / 2 + (i / 320) / 3);
  }
  return true;
}

Mesh& PrepareScene(Scene scene) {
  LoadMeshes();
  switch (scene) {
    case Scene::kFirstObject:
      PrepareMesh(Mesh1);
      return Mesh1;
    case Scene::kSecondObject:
      PrepareMesh(Mesh3);
      return Mesh3;
    case Scene::kNecessity:
      // Prepared once by the second object scene, and again with u and v reduced.
      PrepareMesh(Mesh3);
      for (int i = 0; i < Mesh3.vertex_count; ++i) {
        Mesh3.vertices[i].u %= 128;
        Mesh3.vertices[i].v %= 128;
      }
      PrepareMesh(Mesh3);
      return Mesh3;
    case Scene::kConnectingPeople:
      break;
  }
  PrepareMesh(Mesh2);
  return Mesh2;
}

DrawStyle StyleOf(Scene scene) {
  switch (scene) {
    case Scene::kFirstObject:
    case Scene::kSecondObject:
      return DrawStyle::NarrowStyle;
    case Scene::kNecessity:
      return DrawStyle::WideStyle;
    case Scene::kConnectingPeople:
      break;
  }
  return DrawStyle::TexturedStyle;
}

// The work of one frame of the scene's object loop, up to the copy to the screen;
// `plain` draws with the plain rule the fast filler is held to.
void DrawFrame(Scene scene, const Mesh& mesh, const Pose& pose, bool plain = false) {
  ObjectPosX = pose.x;
  ObjectPosY = pose.y;
  ObjectPosZ = pose.z;
  RotateMesh(mesh, pose.angle_x, pose.angle_y, pose.angle_z);
  ProjectVertices();
  if (scene == Scene::kConnectingPeople) {
    ClearPage(PageA);
  } else {
    CopyPage(PageD, PageA);
  }
  if (plain) {
    plain::Draw(mesh, StyleOf(scene), PageBytes(PageA), PageBytes(PageC), PageBytes(PageB));
  } else {
    DrawMesh(mesh, StyleOf(scene));
  }
  benchmark::DoNotOptimize(PageBytes(PageA));
  benchmark::ClobberMemory();
}

// Every frame pose of the scene's object loops, in order.
int ScenePoses(Scene scene, Pose* poses, int capacity) {
  int n = 0;
  auto add = [&](const Pose& p) {
    if (n < capacity) poses[n++] = p;
  };
  switch (scene) {
    case Scene::kFirstObject:
      for (int t = 0;; t += kFrameMs) {
        const int16_t x = static_cast<int16_t>(t / 5 - 900);
        add({x, -5, 0, 768, 768, static_cast<uint16_t>((t / 3) % 1024)});
        if (x > 600) break;
      }
      break;
    case Scene::kSecondObject: {
      ObjectMotion m;
      m.pos_x = -120;
      m.pos_y = -185;
      m.pos_z = -2500;
      for (uint16_t tc = 0;; tc = static_cast<uint16_t>(tc + kFrameMs)) {
        SecondObjectPhase1Step(tc, m);
        add({m.pos_x, m.pos_y, m.pos_z, m.angle_x, m.angle_y, m.angle_z});
        if (!SecondObjectPhase1GoesOn(tc, m)) break;
      }
      const int16_t y0 = m.pos_y;
      for (uint16_t tc = 0;; tc = static_cast<uint16_t>(tc + kFrameMs)) {
        SecondObjectPhase2Step(tc, y0, m);
        add({m.pos_x, m.pos_y, m.pos_z, m.angle_x, m.angle_y, m.angle_z});
        if (SecondObjectRushDone(m)) break;
      }
      break;
    }
    case Scene::kNecessity: {
      int16_t x = 0, z = 0;
      for (int t = 0; t <= 18000; t += kFrameMs) {
        const uint16_t angle = static_cast<uint16_t>((t / 9) % 1024);
        if (t < 4000) z = static_cast<int16_t>(t - 3500);
        if (t > 10000) x = static_cast<int16_t>(-((t - 10000) / 5));
        add({x, 0, z, angle, angle, angle});
      }
      break;
    }
    case Scene::kConnectingPeople: {
      int16_t z = 0;
      for (int t = 0; t <= 26000; t += kFrameMs) {
        if (t < 10000) z = static_cast<int16_t>(t / 5 - 3800);
        add({0, 0, z, 512, 0, static_cast<uint16_t>((t / 12) % 1024)});
      }
      break;
    }
  }
  return n;
}

void BM_Engine3dPose(benchmark::State& state, Scene scene, Pose pose) {
  if (!SetUpPages(state)) return;
  const Mesh& mesh = PrepareScene(scene);
  if (scene == Scene::kConnectingPeople) EnvCenterX = 200;
  for (auto _ : state) DrawFrame(scene, mesh, pose);
  EnvCenterX = 127;
}

// The same frame drawn by the plain rule (raster_plain.cc): what the fast path buys.
void BM_Engine3dPlainRule(benchmark::State& state, Scene scene, Pose pose) {
  if (!SetUpPages(state)) return;
  const Mesh& mesh = PrepareScene(scene);
  if (scene == Scene::kConnectingPeople) EnvCenterX = 200;
  for (auto _ : state) DrawFrame(scene, mesh, pose, true);
  EnvCenterX = 127;
}

// One iteration draws every frame of the scene; "frame" is the average time per frame.
void BM_Engine3dScene(benchmark::State& state, Scene scene) {
  if (!SetUpPages(state)) return;
  static Pose poses[4096];
  const Mesh& mesh = PrepareScene(scene);
  const int frames = ScenePoses(scene, poses, 4096);
  if (scene == Scene::kConnectingPeople) EnvCenterX = 200;
  for (auto _ : state) {
    for (int i = 0; i < frames; ++i) DrawFrame(scene, mesh, poses[i]);
  }
  EnvCenterX = 127;
  state.counters["frame"] = benchmark::Counter(
      frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Mid-flight of the first object scene: t = 3750 ms; and t = 3136 ms, where the
// letters are seen edge on and their faces cover each other about five times over.
BENCHMARK_CAPTURE(BM_Engine3dPose, Mesh1Narrow, Scene::kFirstObject,
                  Pose{-150, -5, 0, 768, 768, 226});
BENCHMARK_CAPTURE(BM_Engine3dPose, Mesh1NarrowEdgeOn, Scene::kFirstObject,
                  Pose{-273, -5, 0, 768, 768, 21});
BENCHMARK_CAPTURE(BM_Engine3dPlainRule, Mesh1Narrow, Scene::kFirstObject,
                  Pose{-150, -5, 0, 768, 768, 226});
BENCHMARK_CAPTURE(BM_Engine3dPlainRule, Mesh2Textured, Scene::kConnectingPeople,
                  Pose{0, 0, -1801, 512, 0, 226});
// Second object scene: the coil seen along its axis while it turns in place (faces
// covering each other 2.5 times over), drifting back (t = 14000 ms) and near the end of
// the rush.
BENCHMARK_CAPTURE(BM_Engine3dPose, Mesh3NarrowAlongAxis, Scene::kSecondObject,
                  Pose{-120, 0, -2500, 12, 0, 656});
BENCHMARK_CAPTURE(BM_Engine3dPose, Mesh3Narrow, Scene::kSecondObject,
                  Pose{-140, 0, -2300, 345, 1000, 428});
BENCHMARK_CAPTURE(BM_Engine3dPose, Mesh3NarrowRush, Scene::kSecondObject,
                  Pose{-20, 39, -3892, 238, 679, 490});
// Necessity scene at rest in the middle (t = 7000 ms).
BENCHMARK_CAPTURE(BM_Engine3dPose, Mesh3Wide, Scene::kNecessity, Pose{0, 0, 499, 777, 777, 777});
// Connecting people scene at the start (t = 0 ms) and at rest (t = 15000 ms).
BENCHMARK_CAPTURE(BM_Engine3dPose, Mesh2TexturedNear, Scene::kConnectingPeople,
                  Pose{0, 0, -3800, 512, 0, 0});
BENCHMARK_CAPTURE(BM_Engine3dPose, Mesh2Textured, Scene::kConnectingPeople,
                  Pose{0, 0, -1801, 512, 0, 226});

BENCHMARK_CAPTURE(BM_Engine3dScene, FirstObjectMesh1Narrow, Scene::kFirstObject)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Engine3dScene, SecondObjectMesh3Narrow, Scene::kSecondObject)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Engine3dScene, NecessityMesh3Wide, Scene::kNecessity)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Engine3dScene, ConnectingPeopleMesh2Textured, Scene::kConnectingPeople)
    ->Unit(benchmark::kMillisecond);

void BM_Engine3dPlainCopyReference(benchmark::State& state) {
  static uint8_t source[65536];
  static uint8_t target[65536];
  for (int i = 0; i < 65536; ++i) source[i] = static_cast<uint8_t>(i);
  for (auto _ : state) {
    benchmark::DoNotOptimize(source);
    std::memcpy(target, source, kFrameBytes);
    benchmark::DoNotOptimize(target);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_Engine3dPlainCopyReference);

}  // namespace
}  // namespace intro
