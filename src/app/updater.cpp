#include "app/updater.hpp"

#include <fmt/format.h>

#include <system_error>
#include <thread>

#include "app/strings.hpp"
#include "app/update_install.hpp"

namespace glim {

std::string_view UpdateStatus::state_name() const {
  switch (kind) {
    case Kind::Idle: return "idle";
    case Kind::Downloading: return "downloading";
    case Kind::Installing: return "installing";
    case Kind::Error: return "error";
  }
  return "idle";
}

double UpdateStatus::progress() const {
  switch (kind) {
    case Kind::Downloading: return fraction;
    case Kind::Installing: return 1.0;
    case Kind::Idle:
    case Kind::Error: return 0.0;
  }
  return 0.0;
}

Updater::Updater(UpdateIdentity identity, UpdaterPorts ports, double now)
    : identity_(std::make_shared<const UpdateIdentity>(std::move(identity))),
      ports_(std::move(ports)),
      channel_(std::make_shared<WorkerChannel>()),
      next_check_(now + kFirstCheckDelay),
      started_(now) {}

void Updater::log(std::string_view line) const {
  if (ports_.log) ports_.log(line);
}

void Updater::debug_log(std::string_view line) const {
  if (ports_.debug) log(line);
}

WorkerContext Updater::worker_context() const {
  return WorkerContext{
      identity_, ports_.http, ports_.files, ports_.file_identity, ports_.windows_build,
      channel_,  ports_.waker};
}

bool Updater::spawn(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error& e) {
    log(fmt::format("update worker: {}", e.what()));
    return false;
  }
}

void Updater::tick(double now) {
  // Never while a download or install is under way: its staging folder is a ".update-" one.
  if (!cleanup_done_ && now - started_ > kCleanupAfter && !status_.busy()) {
    cleanup_done_ = remove_update_leftovers(*ports_.files, identity_->exe_path.parent_path());
  }
  if (check_running_ || now < next_check_ || status_.busy()) return;
  next_check_ = now + kCheckInterval;
  check_running_ = spawn([context = worker_context()] { check_for_update(context); });
}

void Updater::after_resume(double now) {
  next_check_ = std::min(next_check_, now + kResumeCheckDelay);
}

bool Updater::poll() {
  bool changed = false;
  while (std::optional<WorkerMessage> message = channel_->try_receive()) {
    if (auto* check = std::get_if<CheckResult>(&*message)) {
      check_running_ = false;
      ++checks_done_;
      if (check->outcome) {
        Manifest& manifest = *check->outcome;
        last_check_ =
            fmt::format("update available: {} build {}", manifest.version, manifest.build);
        debug_log(last_check_);
        // The offer only ever grows newer, whatever a server answers later.
        if (!available_ || manifest.build >= available_->build) {
          available_ = std::move(manifest);
          changed = true;
        }
      } else {
        last_check_ = check->outcome.error().text;
        debug_log("update check: " + last_check_);
      }
    } else if (auto* progress = std::get_if<Progress>(&*message)) {
      status_ = UpdateStatus::downloading(progress->fraction);
      changed = true;
    } else if (auto* finished = std::get_if<Finished>(&*message)) {
      if (finished->outcome) {
        status_ = UpdateStatus::installing();
        staged_ = std::move(finished->outcome).value();
      } else {
        const std::string& text = finished->outcome.error().text;
        log("update failed: " + text);
        status_ = UpdateStatus::failed(text);
      }
      changed = true;
    }
  }
  return changed;
}

void Updater::start_install() {
  if (!available_ || status_.busy()) return;
  // After a swap that got past the executable, another download would only swap again.
  if (install_blocked_) {
    status_ = UpdateStatus::failed(*install_blocked_);
    return;
  }
  status_ = UpdateStatus::downloading(0.0);
  const bool started = spawn(
      [context = worker_context(), manifest = *available_] { download_update(context, manifest); });
  if (!started) status_ = UpdateStatus::failed(tr(kEnglish, "update.start_failed"));
}

std::optional<std::filesystem::path> Updater::take_staged() {
  std::optional<std::filesystem::path> staged = std::move(staged_);
  staged_.reset();
  return staged;
}

Result<void> Updater::install_and_restart(const std::filesystem::path& staged) {
  if (install_blocked_) {
    status_ = UpdateStatus::failed(*install_blocked_);
    return fail(*install_blocked_);
  }
  const std::optional<SwapFailure> failure =
      swap_in_update(*ports_.files, *ports_.launcher, *ports_.file_identity, *identity_, staged);
  if (failure) {
    log("update swap failed: " + failure->text);
    status_ = UpdateStatus::failed(failure->text);
    if (failure->replaced == SwapFailure::Replaced::Yes) {
      // What another install attempt says once the new executable is in place but did not
      // start.
      install_blocked_ = tr(kEnglish, "update.restart_to_finish");
    } else if (failure->replaced == SwapFailure::Replaced::Broken) {
      install_blocked_ = failure->text;
    }
    return fail(failure->text);
  }
  const std::string build =
      available_ ? fmt::format("Some({})", available_->build) : std::string("None");
  log(fmt::format("updated to {}; restarting", build));
  return {};
}

}  // namespace glim
