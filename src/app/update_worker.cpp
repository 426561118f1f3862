#include "app/update_worker.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <optional>

#include "app/binary_file.hpp"
#include "app/file_digest.hpp"
#include "app/os_helpers.hpp"
#include "app/strings.hpp"
#include "app/zip_reader.hpp"

namespace glim {
namespace fs = std::filesystem;
namespace {

Result<Manifest> run_check(const WorkerContext& c) {
  const UpdateIdentity& id = *c.identity;
  if (!update_url_allowed(check_url(id), id.plain_http)) return fail("BadUrl (update server)");
  const std::unique_ptr<HttpClient> client =
      c.http->create({user_agent(id), kUpdateTimeoutSeconds});
  std::optional<uint16_t> status;
  std::string body;
  const Result<void> sent = client->get(
      check_url(id),
      [&](uint16_t s) {
        status = s;
        return s == 200;
      },
      [&](std::span<const uint8_t> piece) {
        // Anything past the cap is not an envelope of ours; what came so far fails to parse.
        const size_t room = kMaxEnvelopeBytes - body.size();
        const size_t take = std::min(room, piece.size());
        body.append(reinterpret_cast<const char*>(piece.data()), take);
        return body.size() < kMaxEnvelopeBytes;
      });
  if (!status) {
    return fail("network: " + (sent.ok() ? std::string("no answer") : sent.error().text));
  }
  if (*status == 404 || *status == 204) return fail("no update");
  if (*status != 200) return fail(fmt::format("http {}", *status));
  GLIM_TRY(sent);
  const uint64_t windows_build = c.windows_build ? c.windows_build() : 0;
  auto verdict =
      verify_envelope(id.public_key, body, id.platform, id.build, windows_build, id.plain_http);
  if (const auto* error = std::get_if<UpdateError>(&verdict)) return fail(describe(*error));
  return std::get<Manifest>(std::move(verdict));
}

// The texts the user may see come from the string table; the panel shows them translated.
Failure download_failed(std::string_view why) {
  return fail(tr(kEnglish, "update.download_failed", {{"why", why}}));
}

Failure download_interrupted(std::string_view why) {
  return fail(tr(kEnglish, "update.download_interrupted", {{"why", why}}));
}

// "60 seconds", "60 minutes", "1 second", "0.5 seconds".
std::string duration_text(double seconds) {
  if (seconds >= 120.0 && std::fmod(seconds, 60.0) == 0.0) {
    return fmt::format("{} minutes", seconds / 60.0);
  }
  return fmt::format("{} {}", seconds, seconds == 1.0 ? "second" : "seconds");
}

using SteadyClock = std::chrono::steady_clock;

double seconds_since(SteadyClock::time_point then) {
  return std::chrono::duration<double>(SteadyClock::now() - then).count();
}

void find_programs(FileSystem& files, const fs::path& folder, const std::string& prefix,
                   std::optional<std::string>& found) {
  for (const FolderEntry& entry : files.list(folder)) {
    if (found) return;
    const std::string name = prefix + entry.name;
    const fs::path path = folder / path_from_utf8(entry.name);
    switch (entry.kind) {
      case FolderEntry::Kind::Folder: find_programs(files, path, name + "/", found); break;
      case FolderEntry::Kind::File:
        if (name != kNewExeName && may_be_program(path)) found = name;
        break;
      case FolderEntry::Kind::Other: found = name; break;
    }
  }
}

}  // namespace

std::string user_agent(const UpdateIdentity& identity) {
  return fmt::format("glimmet-{}/{}", identity.platform, identity.version);
}

std::string check_url(const UpdateIdentity& identity) {
  return fmt::format("{}/api/v1/update?platform={}&build={}", identity.base_url, identity.platform,
                     identity.build);
}

fs::path staging_folder(const UpdateIdentity& identity, uint64_t build) {
  return identity.exe_path.parent_path() / fmt::format("{}{}", kStagingPrefix, build);
}

fs::path package_path(const UpdateIdentity& identity, uint64_t build) {
  return identity.download_dir / fmt::format("glimmet-{}-{}.zip", identity.platform, build);
}

std::string describe_found_version(const std::optional<FileVersion>& found) {
  if (!found) return "None";
  return fmt::format("Some((\"{}\", {}))", found->version, found->build);
}

std::string describe_found_signer(const std::optional<std::string>& found) {
  if (!found) return "None";
  return fmt::format("Some(\"{}\")", *found);
}

void check_for_update(const WorkerContext& context) {
  context.channel->send(CheckResult{run_check(context)});
  if (context.waker) context.waker();
}

void download_update(const WorkerContext& context, const Manifest& manifest) {
  auto outcome = fetch_and_stage(context, manifest, [&](double fraction) {
    context.channel->send(Progress{fraction});
    if (context.waker) context.waker();
  });
  context.channel->send(Finished{std::move(outcome)});
  if (context.waker) context.waker();
}

bool may_be_program(const fs::path& file) {
  Result<BinaryFile> opened = BinaryFile::open(file, BinaryFile::Mode::Read);
  if (!opened) return true;
  std::array<uint8_t, 2> head{};
  const Result<size_t> got = opened->read(head);
  if (!got) return true;
  return *got == head.size() && head[0] == 'M' && head[1] == 'Z';
}

std::optional<std::string> find_foreign_program(FileSystem& files, const fs::path& folder) {
  std::optional<std::string> found;
  find_programs(files, folder, "", found);
  return found;
}

Result<fs::path> fetch_and_stage(const WorkerContext& c, const Manifest& manifest,
                                 const std::function<void(double)>& progress) {
  const UpdateIdentity& id = *c.identity;
  FileSystem& files = *c.files;

  // A folder that cannot be made shows up as the package file's own failure below.
  (void)files.create_folders(id.download_dir);
  const fs::path package = package_path(id, manifest.build);

  // The client's longest wait for the server is the stall limit: no byte for that long ends
  // the download.
  const auto wait_seconds = static_cast<uint32_t>(std::max(1.0, std::ceil(id.stall_seconds)));
  const std::unique_ptr<HttpClient> client = c.http->create({user_agent(id), wait_seconds});
  std::optional<uint16_t> status;
  std::optional<Error> file_error;  // creating or writing the package: the system's text
  // Written, hashed and unpacked through this one handle, so the bytes that were proven are
  // the bytes that get unpacked.
  std::optional<BinaryFile> file;
  // One byte more than promised is enough to know the server sent too much.
  const uint64_t limit = manifest.size + 1;
  uint64_t received = 0;
  double last_sent = 0.0;
  const SteadyClock::time_point started = SteadyClock::now();
  SteadyClock::time_point last_byte = started;
  bool too_long = false;
  const Result<void> sent = client->get(
      manifest.url,
      [&](uint16_t s) {
        status = s;
        if (s != 200) return false;
        Result<BinaryFile> opened = BinaryFile::open(package, BinaryFile::Mode::CreateForUpdate);
        if (!opened) {
          file_error = std::move(opened).error();
          return false;
        }
        file = std::move(opened).value();
        last_byte = SteadyClock::now();
        return true;
      },
      [&](std::span<const uint8_t> piece) {
        const auto take = static_cast<size_t>(std::min<uint64_t>(piece.size(), limit - received));
        if (Result<void> written = file->write(piece.first(take)); !written) {
          file_error = std::move(written).error();
          return false;
        }
        received += take;
        last_byte = SteadyClock::now();
        const double fraction = static_cast<double>(received) / static_cast<double>(manifest.size);
        if (fraction - last_sent > kProgressStep) {
          last_sent = std::min(1.0, fraction);
          progress(last_sent);
        }
        if (received < limit && seconds_since(started) > id.download_limit_seconds) {
          too_long = true;
          return false;
        }
        return received < limit;
      });
  if (!status) return download_failed(sent.ok() ? "no answer" : sent.error().text);
  if (*status != 200) return download_failed(fmt::format("HTTP {}", *status));
  if (file_error) return fail(std::move(*file_error));
  if (too_long) {
    return download_interrupted(
        fmt::format("not complete after {}", duration_text(id.download_limit_seconds)));
  }
  if (!sent.ok()) {
    // The client gave up waiting: say why in words rather than as its timeout code. Its
    // clock started at its last read, a moment before ours, hence the margin.
    if (seconds_since(last_byte) >= 0.9 * id.stall_seconds) {
      return download_interrupted(fmt::format("no data for {}", duration_text(id.stall_seconds)));
    }
    return download_interrupted(sent.error().text);
  }
  GLIM_TRY(file->flush());

  std::unique_ptr<ZipSource> source = GLIM_TRY_VALUE(file_zip_source(std::move(*file)));
  file.reset();
  const FileDigest digest = GLIM_TRY_VALUE(sha256_source(*source));
  if (!package_matches(digest, manifest)) {
    source.reset();  // closed first: Windows deletes no open file
    (void)files.remove_file(package);
    return fail(tr(kEnglish, "update.not_verified"));
  }

  const fs::path staging = staging_folder(id, manifest.build);
  if (files.exists(staging)) (void)files.remove_tree(staging);
  if (!files.create_folder(staging).ok()) {
    return fail(tr(kEnglish, "update.cant_update_here", {{"website", id.website}}));
  }

  {
    const Result<ZipReader> opened = ZipReader::open(std::move(source));
    if (!opened) return fail(tr(kEnglish, "update.bad_package", {{"why", opened.error().text}}));
    GLIM_TRY(unpack_zip(*opened, staging));
  }  // the package's handle closes here

  const fs::path new_exe = staging / fs::path(kNewExeName);
  if (!files.exists(new_exe) || files.is_real_folder(new_exe)) {
    return fail(tr(kEnglish, "update.no_program"));
  }
  // Only the executable whose signer is checked may be code: a DLL beside it (version.dll,
  // say) would be loaded into it.
  if (const std::optional<std::string> foreign = find_foreign_program(files, staging)) {
    return fail(tr(kEnglish, "update.extra_program", {{"name", *foreign}}));
  }

  const std::optional<FileVersion> found = c.file_identity->file_version(new_exe);
  if (!found || found->version != manifest.version || found->build != manifest.build) {
    return fail(tr(kEnglish, "update.version_mismatch",
                   {{"found", describe_found_version(found)},
                    {"version", manifest.version},
                    {"build", std::to_string(manifest.build)}}));
  }

  // An unsigned program accepts an unsigned update; a signed one only its own signer's.
  if (const std::optional<std::string> running = c.file_identity->file_signer(id.exe_path)) {
    const std::optional<std::string> signer = c.file_identity->file_signer(new_exe);
    if (signer != running) {
      return fail(tr(kEnglish, "update.wrong_signer",
                     {{"signer", *running}, {"found", describe_found_signer(signer)}}));
    }
  }

  (void)files.remove_file(package);
  return staging;
}

}  // namespace glim
