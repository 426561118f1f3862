// A media engine that records what the player asks of it and plays nothing.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/ports/fade_timer.hpp"
#include "app/ports/media_engine.hpp"

namespace glim::testing {

struct FakeEngine final : MediaEngine {
  bool refuse_create = false;
  bool exists = false;
  int creates = 0;
  int shutdowns = 0;
  int plays = 0;
  int pauses = 0;
  bool running = false;  // between play and pause
  std::vector<std::filesystem::path> sources;
  std::vector<double> seeks;
  double volume = -1.0;
  double time = 0.0;

  Result<void> create() override {
    ++creates;
    if (refuse_create) return fail("class factory: 0x80040154", -2147221164);
    exists = true;
    return {};
  }
  void shutdown() override {
    ++shutdowns;
    exists = false;
    running = false;
  }
  void set_source(const std::filesystem::path& file) override {
    sources.push_back(file);
    time = 0.0;
  }
  void play() override {
    ++plays;
    running = true;
  }
  void pause() override {
    ++pauses;
    running = false;
  }
  void set_volume(double v) override { volume = v; }
  double current_time() override { return time; }
  void set_current_time(double seconds) override {
    seeks.push_back(seconds);
    time = seconds;
  }
  std::string source_name() const {
    return sources.empty() ? std::string() : sources.back().filename().string();
  }
};

struct FakeFadeTimer final : FadeTimer {
  bool running = false;
  int starts = 0;
  void start() override {
    running = true;
    ++starts;
  }
  void stop() override { running = false; }
};

}  // namespace glim::testing
