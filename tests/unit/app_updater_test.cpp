// The updater against a real HTTP server on loopback, real packages and signed envelopes,
// and real files: the check and its schedule, the download worker's every failure, the
// install and the start-up cleanup. Linux only (the loopback server and the runnable
// "glimmet.exe" are POSIX); the Windows adapters have their own suite.
#ifndef _WIN32

#include <gtest/gtest.h>

#include "app/strings.hpp"
#include "app/update_install.hpp"
#include "app_update_fixtures.hpp"

namespace glim {
namespace {

using namespace glim::testing;
using Op = FaultyFileSystem::Op;

// Builds a signed envelope for the given version and build, with a digest of 64 'a' characters and
// a size of 1000. The check tests that use it never download, so these values need not match any
// package.
std::string envelope_for(const TestKey& key, std::string_view version, uint64_t build,
                         const std::string& url = "https://updates.glimmet.example/p.zip") {
  return sign(key, manifest_text(version, build, url, std::string(64, 'a'), 1000));
}

// Runs one check to its end; true when an update is on offer afterwards.
bool run_check(Updater& updater, Installation& inst, double now) {
  // The EXPECT after the tick means callers must pass a time at which a check is due, or the test
  // fails at once instead of waiting.
  updater.tick(now);
  EXPECT_TRUE(updater.check_running());
  EXPECT_TRUE(inst.wakes.wait(updater, [&] { return !updater.check_running(); }));
  // This is true whenever any offer is held, including one kept from an earlier check, so it
  // cannot tell whether this particular check found one.
  return updater.available().has_value();
}

// Unpacking knows nothing of Unix permission bits; Windows needs none to run a program.
void make_runnable(const fs::path& exe) {
  // With perm_options::add, only the owner's execute bit is added and every other bit stays as it
  // was.
  fs::permissions(exe, fs::perms::owner_exec, fs::perm_options::add);
}

// What the started "glimmet.exe" wrote: its arguments.
std::string wait_started(const Installation& inst) {
  const fs::path started = inst.program / "started.txt";
  // Polls up to 500 times at 10 ms, about five seconds in all. If nothing was written by then,
  // whatever slurp returns is handed back and the caller's comparison fails.
  for (int i = 0; i < 500 && slurp(started).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return slurp(started);
}

// --- The check -------------------------------------------------------------------------

TEST(UpdateCheck, AnswersWithoutAnOfferAreOnlyLogged) {
  const TestKey key;
  // Replacing 13 characters with 13 others keeps the length and the JSON intact. Only the
  // signature check can then reject the envelope.
  std::string altered = envelope_for(key, "1.0.1", 3);
  // Still valid JSON inside, but not the bytes that were signed.
  altered.replace(altered.find("Fresher snow."), 13, "Fresher snow!");
  // Each case gives the status and body the server answers with, and the single log line that
  // answer must produce.
  struct Case {
    int status;
    std::string body;
    std::string line;
  } cases[] = {
      {204, "", "update check: no update"},
      {404, "", "update check: no update"},
      {500, "", "update check: http 500"},
      {200, altered, "update check: BadSignature"},
      {200, "<html>maintenance</html>", "update check: Malformed(\"envelope\")"},
  };
  // Each case gets a fresh installation, server and updater, so logs, offers and check counts
  // never carry over between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Installation inst;
    UpdateServer server;
    server.answer_check(c.status, c.body);
    // The updater is started at time 0.0, which makes 30.0 the first moment a check is due.
    Updater updater(inst.update_identity(server.base_url()), inst.ports(), 0.0);
    EXPECT_FALSE(run_check(updater, inst, 30.0));
    EXPECT_TRUE(inst.logged(c.line)) << (inst.log.empty() ? "" : inst.log.back());
    // last_check keeps the same text without the "update check: " prefix that the log adds.
    EXPECT_EQ("update check: " + updater.last_check(), c.line);
    EXPECT_EQ(updater.checks_done(), 1u);
    // A failed or empty check leaves the status idle; the error status is reserved for the install
    // path.
    EXPECT_EQ(updater.status(), UpdateStatus::idle());
  }
}

TEST(UpdateCheck, RefusedConnectionIsANetworkFailure) {
  Installation inst;
  UpdateServer server;
  const std::string url = server.base_url();
  // The URL is taken before stopping, so the updater asks a port where nothing listens any more.
  server.stop();
  Updater updater(inst.update_identity(url), inst.ports(), 0.0);
  EXPECT_FALSE(run_check(updater, inst, 30.0));
  EXPECT_TRUE(inst.logged("update check: network: connection refused or unreachable"));
}

TEST(UpdateCheck, AProgramWithoutTestHooksAsksOverHttpsOnly) {
  Installation inst;
  UpdateServer server;
  server.answer_check(200, envelope_for(inst.key, "1.0.1", 3));
  UpdateIdentity id = inst.update_identity(server.base_url());
  id.plain_http = PlainHttp::Refused;
  Updater updater(id, inst.ports(), 0.0);
  EXPECT_FALSE(run_check(updater, inst, 30.0));
  EXPECT_TRUE(inst.logged("update check: BadUrl (update server)"));
  EXPECT_EQ(server.checks(), 0);
}

TEST(UpdateCheck, OfferIsReplacedByNewerOnesOnly) {
  Installation inst;
  UpdateServer server;
  server.answer_check(200, envelope_for(inst.key, "1.0.1", 3));
  Updater updater(inst.update_identity(server.base_url()), inst.ports(), 0.0);

  updater.tick(30.0);
  ASSERT_TRUE(inst.wakes.wait(updater, [&] { return updater.available().has_value(); }));
  EXPECT_EQ(updater.available()->build, 3u);
  // The query carries the running build, 2, and the user agent carries the running version, 1.0.0.
  // Both come from the installation, not from the offer.
  EXPECT_EQ(server.last_check_target(), "/api/v1/update?platform=windows&build=2");
  EXPECT_EQ(server.last_user_agent(), "glimmet-windows/1.0.0");
  EXPECT_TRUE(inst.logged("update available: 1.0.1 build 3"));
  EXPECT_EQ(updater.last_check(), "update available: 1.0.1 build 3");

  server.answer_check(200, envelope_for(inst.key, "1.0.2", 4));
  // The check at 30.0 set the next one to 30.0 + kCheckInterval. Each later call here moves on by
  // one more interval, so every call is due.
  run_check(updater, inst, 30.0 + kCheckInterval);
  EXPECT_EQ(updater.available()->build, 4u);

  // A server that went back to an older build, or fails, takes nothing away.
  server.answer_check(200, envelope_for(inst.key, "1.0.1", 3));
  // Build 3 is older than the offer held, build 4, so it does not replace it. The 500 that follows
  // does not clear it either.
  run_check(updater, inst, 30.0 + 2 * kCheckInterval);
  server.answer_check(500);
  run_check(updater, inst, 30.0 + 3 * kCheckInterval);
  EXPECT_EQ(updater.available()->build, 4u);
  EXPECT_EQ(updater.last_check(), "http 500");  // the last answer, not the offer kept
  // Four checks reached the server: builds 3 and 4, the older build 3 again, and the 500.
  EXPECT_EQ(server.checks(), 4);
}

TEST(UpdateCheck, ScheduleIsThirtySecondsThenSixHoursAndAWakeBringsItForward) {
  Installation inst;
  UpdateServer server;
  // Started at 100.0, the first check falls due 30 seconds later, at 130.0, so a tick at 129.9
  // starts nothing.
  Updater updater(inst.update_identity(server.base_url()), inst.ports(), 100.0);
  updater.tick(129.9);
  EXPECT_FALSE(updater.check_running());
  run_check(updater, inst, 130.0);
  // After a check ends, the next one is set one interval after the time of the tick that started
  // it.
  EXPECT_EQ(updater.next_check(), 130.0 + kCheckInterval);
  updater.tick(130.0 + kCheckInterval - 1.0);
  EXPECT_FALSE(updater.check_running());

  // A wake at 1000.0 pulls the next check forward to 15 seconds later, 1015.0.
  updater.after_resume(1000.0);
  EXPECT_EQ(updater.next_check(), 1015.0);
  // A wake at 1010.0 would give 1025.0, which is later than the 1015.0 already set. A resume can
  // only move the next check earlier.
  updater.after_resume(1010.0);  // never later than it already is
  EXPECT_EQ(updater.next_check(), 1015.0);
  updater.tick(1014.0);
  EXPECT_FALSE(updater.check_running());
  run_check(updater, inst, 1015.0);
  // Only two checks happened: the one at 130.0 and the one a wake brought forward. The tick at
  // 1014.0 was one second early.
  EXPECT_EQ(server.checks(), 2);
}

// --- Download, install, restart ------------------------------------------------------------

struct Offer {
  // The package bytes the server delivers, together with a manifest whose URL, digest and size
  // describe exactly those bytes.
  std::string package;
  Manifest manifest;
};

// Puts a package and its signed envelope on the server and lets the updater find it.
Offer offer(Installation& inst, UpdateServer& server, Updater& updater, std::string package) {
  Offer o{std::move(package), {}};
  // manifest_for derives the URL, digest and size from the package. The offer is signed as 1.0.1
  // build 3, the version the download worker later checks against the executable.
  o.manifest = manifest_for(o.package, server.package_url());
  server.offer_package(o.package);
  server.answer_check(200, sign(inst.key, manifest_text("1.0.1", 3, o.manifest.url,
                                                        o.manifest.sha256, o.manifest.size)));
  // 30.0 is the first due time only for an updater started at 0.0. Every caller of offer builds
  // its updater that way.
  updater.tick(30.0);
  EXPECT_TRUE(inst.wakes.wait(updater, [&] { return updater.available().has_value(); }));
  return o;
}

TEST(UpdateInstall, DownloadsProvesInstallsRestartsAndTheNextStartCleansUp) {
  Installation inst;
  UpdateServer server;
  Updater updater(inst.update_identity(server.base_url()), inst.ports(), 0.0);
  std::string package = make_package(fake_exe("1.0.1.3"));
  offer(inst, server, updater, package);

  updater.start_install();
  // The second press is ignored; later only one download is counted on the server.
  updater.start_install();  // a second press while downloading changes nothing
  EXPECT_EQ(updater.status().kind, UpdateStatus::Kind::Downloading);
  // Checks pause meanwhile, however overdue.
  updater.tick(1e9);
  EXPECT_FALSE(updater.check_running());
  ASSERT_TRUE(inst.wakes.wait(updater, [&] {
    return updater.status().kind != UpdateStatus::Kind::Downloading;
  })) << updater.status().error;
  // Installing means the package was fetched, verified and unpacked, and the staged folder is
  // waiting to be taken.
  ASSERT_EQ(updater.status(), UpdateStatus::installing()) << updater.status().error;
  EXPECT_EQ(server.downloads(), 1);
  EXPECT_EQ(server.last_user_agent(), "glimmet-windows/1.0.0");

  const std::optional<fs::path> staged = updater.take_staged();
  ASSERT_TRUE(staged);
  // take_staged hands the staged path out once only, so just one caller can go on to install it.
  EXPECT_FALSE(updater.take_staged());
  // The staging folder sits inside the program folder and is named after the offered build, 3.
  EXPECT_EQ(*staged, inst.program / ".update-3");
  // The downloaded archive is deleted once it has been unpacked.
  EXPECT_FALSE(fs::exists(inst.downloads / "glimmet-windows-3.zip"));

  // Without the execute bit, starting the new executable fails with "Permission denied", as one of
  // the swap tests below shows.
  make_runnable(*staged / "glimmet.exe");
  ASSERT_TRUE(updater.install_and_restart(*staged).ok()) << updater.status().error;
  // The swap moved the new executable in and kept the old one as glimmet.exe.old. It moved the new
  // Music folder in and the old one to Music.old, and replaced LICENSE.txt.
  EXPECT_EQ(slurp(inst.exe), fake_exe("1.0.1.3"));
  EXPECT_EQ(slurp(inst.program / "glimmet.exe.old"), fake_exe("1.0.0.2"));
  EXPECT_EQ(slurp(inst.program / "Music" / "new.mp3"), "new carol");
  EXPECT_FALSE(fs::exists(inst.program / "Music" / "old.mp3"));
  EXPECT_EQ(slurp(inst.program / "Music.old" / "old.mp3"), "old carol");
  EXPECT_EQ(slurp(inst.program / "LICENSE.txt"), "new licence");
  // The log line prints the offered build as Some(3); with no offer held it reads None.
  EXPECT_TRUE(inst.logged("updated to Some(3); restarting"));
  // The new executable really ran, with "--updated".
  EXPECT_EQ(wait_started(inst), "--updated\n");

  // The restarted program clears away what the swap left, once the old one had time to go.
  Updater next(inst.update_identity(server.base_url()), inst.ports(), 0.0);
  next.tick(5.0);
  EXPECT_TRUE(fs::exists(inst.program / "glimmet.exe.old"));
  next.tick(6.0);
  EXPECT_TRUE(next.cleanup_done());
  EXPECT_FALSE(fs::exists(inst.program / "glimmet.exe.old"));
  EXPECT_FALSE(fs::exists(inst.program / "Music.old"));
  EXPECT_FALSE(fs::exists(inst.program / ".update-3"));
  // Cleanup removes the old executable, the old Music folder and the staging folder, but never the
  // executable now in use.
  EXPECT_TRUE(fs::exists(inst.exe));
}

TEST(UpdateInstall, EntriesClimbingOutOfTheStagingFolderAreSkipped) {
  Installation inst;
  UpdateServer server;
  ZipWriter zip;
  zip.add_file("glimmet.exe", fake_exe("1.0.1.3"));
  // Both this entry and the next resolve outside the staging folder, one directly and one through
  // a nested "..". They are skipped while the rest still stages.
  zip.add_file("../escape.txt", "out");
  zip.add_file("Music/../../escape2.txt", "out");
  const std::string package = zip.finish();
  server.offer_package(package);
  // fetch_and_stage is called directly, without an updater, and its progress callback ignores
  // every report. manifest_for describes version 1.0.1 build 3, hence the .update-3 folder.
  const auto staged = fetch_and_stage(inst.worker_context(server.base_url()),
                                      manifest_for(package, server.package_url()), [](double) {});
  ASSERT_TRUE(staged.ok()) << staged.error().text;
  EXPECT_TRUE(fs::exists(inst.program / ".update-3" / "glimmet.exe"));
  EXPECT_FALSE(fs::exists(inst.program / "escape.txt"));
  EXPECT_FALSE(fs::exists(inst.program / "escape2.txt"));
}

TEST(UpdateDownload, ProgressRisesInStepsAboveTwoPercent) {
  Installation inst;
  UpdateServer server;
  // Random bytes stored as they are: a package of 4 MiB arrives in many pieces.
  std::string noise(4 << 20, '\0');
  // A fixed seed makes the same bytes on every run.
  std::mt19937 rng(7);
  for (char& ch : noise) ch = static_cast<char>(rng());
  ZipWriter zip;
  zip.add_file("glimmet.exe", fake_exe("1.0.1.3"));
  zip.add_file("Music/big.mp3", noise, ZipMethod::Stored);
  const std::string package = zip.finish();
  server.offer_package(package);

  WorkerContext context = inst.worker_context(server.base_url());
  // The messages are drained only after this call returns. The test relies on it having finished
  // and queued every Progress and its Finished by then.
  download_update(context, manifest_for(package, server.package_url()));
  std::vector<double> fractions;
  std::optional<Finished> finished;
  while (auto message = context.channel->try_receive()) {
    if (auto* p = std::get_if<Progress>(&*message)) fractions.push_back(p->fraction);
    if (auto* f = std::get_if<Finished>(&*message)) finished = std::move(*f);
  }
  ASSERT_TRUE(finished);
  EXPECT_TRUE(finished->outcome.ok()) << finished->outcome.error().text;
  // Each report must rise more than kProgressStep above the last and stay at or below 1.0. At
  // steps above two percent, no more than 50 fit.
  ASSERT_GE(fractions.size(), 40u);
  EXPECT_LE(fractions.size(), 50u);
  double last = 0.0;
  for (double f : fractions) {
    EXPECT_GT(f - last, kProgressStep);
    EXPECT_LE(f, 1.0);
    last = f;
  }
  // The last report must come near the end, above 97 percent, not stop early in the download.
  EXPECT_GT(last, 0.97);
}

// Every failure of the download worker, from a scenario that produces it for real.
TEST(UpdateDownload, EveryFailureHasItsText) {
  const std::string good = make_package(fake_exe("1.0.1.3"));
  const std::string website(kTestWebsite);
  struct Case {
    std::string name;
    std::string expected;
    // arrange may change the installation, the server, the package bytes or the manifest to bring
    // about one failure.
    std::function<void(Installation&, UpdateServer&, std::string& package, Manifest&)> arrange;
  };
  const std::vector<Case> cases = {
      {"request refused", "Couldn't download the update (connection refused or unreachable).",
       [](Installation&, UpdateServer&, std::string&, Manifest& m) {
         // This server is destroyed when the lambda returns, so its package URL leads nowhere by
         // the time the download runs.
         UpdateServer gone;
         m.url = gone.package_url();
       }},
      {"server error", "Couldn't download the update (HTTP 500).",
       [](Installation&, UpdateServer& s, std::string& p, Manifest&) {
         // The package stays unchanged, so the loop below does not offer it again, and the 500
         // stays in force.
         s.offer_package(p, Delivery::Whole, 500);
       }},
      {"body cut short",
       "Download interrupted (connection closed before the whole answer arrived).",
       [](Installation&, UpdateServer& s, std::string& p, Manifest&) {
         s.offer_package(p, Delivery::CutShort);
       }},
      {"more bytes than promised",
       "The downloaded update didn't verify (size or checksum mismatch).",
       [](Installation&, UpdateServer& s, std::string& p, Manifest&) {
         s.offer_package(p, Delivery::WithExtraBytes);
       }},
      {"a wrong digit", "The downloaded update didn't verify (size or checksum mismatch).",
       [](Installation&, UpdateServer&, std::string&, Manifest& m) {
         // Swapping character 17 between '0' and '1' keeps a well-formed hex digest that no longer
         // matches the package.
         m.sha256[17] = m.sha256[17] == '0' ? '1' : '0';
       }},
      {"upper-case digest", "The downloaded update didn't verify (size or checksum mismatch).",
       [](Installation&, UpdateServer&, std::string&, Manifest& m) {
         // The digest is compared case by case: an upper-case copy of the right digest is treated
         // as a mismatch.
         for (char& ch : m.sha256) ch = static_cast<char>(std::toupper(ch));
         ASSERT_NE(m.sha256, to_hex(sha256(""))) << "digest without letters";
       }},
      {"download folder unusable", "Not a directory",
       [](Installation& i, UpdateServer&, std::string&, Manifest&) {
         // A plain file sits where the download folder should be created. The system's error text
         // is passed through as it is.
         spit(i.downloads.parent_path() / "update", "a file where the folder belongs");
       }},
      {"staging folder not creatable",
       "glimmet can't update itself in this folder. Download the new version from " + website + ".",
       [](Installation& i, UpdateServer&, std::string&, Manifest&) {
         // Here the failure gives a fixed text pointing to the website, not the system's message.
         i.files->fail(Op::CreateFolder, i.program / ".update-3", "Access is denied.");
       }},
      {"not a ZIP", "Bad update package (not a ZIP archive (no end of central directory)).",
       [](Installation&, UpdateServer&, std::string& p, Manifest&) {
         // A body with no ZIP end-of-central-directory record. Because the package changed, the
         // loop recomputes the digest, so the download itself still verifies.
         p = "MZ" + std::string(4000, 'x');
       }},
      {"no glimmet.exe", "Bad update package (no glimmet.exe).",
       [](Installation&, UpdateServer&, std::string& p, Manifest&) {
         ZipWriter zip;
         // The executable only counts at the top of the archive; one inside a subfolder is
         // reported as missing.
         zip.add_file("Glimmet/glimmet.exe", fake_exe("1.0.1.3"));
         p = zip.finish();
       }},
      {"other build", "The update's version doesn't match (Some((\"1.0.1\", 3)) vs 1.0.1 build 4).",
       [](Installation&, UpdateServer&, std::string&, Manifest& m) { m.build = 4; }},
      {"other version",
       "The update's version doesn't match (Some((\"1.0.1\", 3)) vs 1.1.0 build 3).",
       [](Installation&, UpdateServer&, std::string&, Manifest& m) { m.version = "1.1.0"; }},
      {"no version resource", "The update's version doesn't match (None vs 1.0.1 build 3).",
       [](Installation&, UpdateServer&, std::string& p, Manifest&) {
         // A shell script as the executable has no version to read, so the comparison shows None.
         p = make_package("#!/bin/sh\n");
       }},
      {"package not writable", "No space left on device",
       [](Installation& i, UpdateServer&, std::string&, Manifest&) {
         fs::create_directories(i.downloads);
         // Writes through a link to /dev/full fail with ENOSPC, so saving the package fails with
         // the system's text.
         fs::create_symlink("/dev/full", i.downloads / "glimmet-windows-3.zip");
       }},
      {"entry unreadable", "wrong checksum for \"LICENSE.txt\"",
       [](Installation&, UpdateServer&, std::string& p, Manifest&) {
         ZipWriter zip;
         zip.add_file("glimmet.exe", fake_exe("1.0.1.3"));
         // Stored, so the entry's bytes appear literally in the archive. Changing one of them
         // afterwards breaks the entry's own CRC, while the loop refreshes the package digest.
         zip.add_file("LICENSE.txt", "new licence", ZipMethod::Stored);
         p = zip.finish();
         p[p.find("new licence")] = 'N';
       }},
      {"entry file not creatable", "Not a directory",
       [](Installation&, UpdateServer&, std::string& p, Manifest&) {
         ZipWriter zip;
         zip.add_file("glimmet.exe", fake_exe("1.0.1.3"));
         zip.add_file("LICENSE.txt", "new licence");
         // LICENSE.txt is a file by then, so creating a folder of that name for this entry fails
         // with ENOTDIR.
         zip.add_file("LICENSE.txt/more.txt", "its folder is a file");
         p = zip.finish();
       }},
      {"signed program, unsigned update", "The update isn't signed by Glimmet Makers (None).",
       [](Installation& i, UpdateServer&, std::string&, Manifest&) {
         // Once the installed executable is signed, the update must carry the same signer. An
         // unsigned one is reported with None.
         spit(i.exe, fake_exe("1.0.0.2", "Glimmet Makers"));
       }},
      {"signed by someone else",
       "The update isn't signed by Glimmet Makers (Some(\"Someone Else\")).",
       [](Installation& i, UpdateServer&, std::string& p, Manifest&) {
         spit(i.exe, fake_exe("1.0.0.2", "Glimmet Makers"));
         p = make_package(fake_exe("1.0.1.3", "Someone Else"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst;
    UpdateServer server;
    std::string package = good;
    server.offer_package(package);
    Manifest manifest = manifest_for(package, server.package_url());
    c.arrange(inst, server, package, manifest);
    // When arrange replaced the package, the manifest takes the new digest and size while keeping
    // its URL, and the server delivers the new bytes. Only the arranged fault differs from a good
    // download.
    if (package != good) {
      const Manifest fresh = manifest_for(package, manifest.url);
      manifest.sha256 = fresh.sha256;
      manifest.size = fresh.size;
      server.offer_package(package);
    }
    const auto outcome =
        fetch_and_stage(inst.worker_context(server.base_url()), manifest, [](double) {});
    ASSERT_FALSE(outcome.ok()) << "staged unexpectedly";
    EXPECT_EQ(outcome.error().text, c.expected);
    // A package that failed its checksum is not kept.
    if (c.expected.starts_with("The downloaded update didn't verify")) {
      EXPECT_FALSE(fs::exists(inst.downloads / "glimmet-windows-3.zip"));
    }
  }
}

TEST(UpdateDownload, OnlyTheExecutableMayBeAProgram) {
  // The content is an unexplained byte prefix followed by text. Every case marked refused carries
  // it.
  const std::string mz = "MZ\x90\x00\x03\x00\x00\x00 a Windows program";
  struct Case {
    std::string name;
    std::string content;
    bool refused;
  };
  const Case cases[] = {
      {"version.dll", mz, true},
      {"WINHTTP.DLL", mz, true},
      {"readme.txt", mz, true},  // by content, whatever the name says
      {"Music/codec.dll", mz, true},
      {"Tools/deep/helper.exe", mz, true},
      {"notes.dll", "plain text, not code", false},
      {"Music/carol.mp3", "ID3 and some sound", false},
      {"M", "M", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst;
    UpdateServer server;
    ZipWriter zip;
    zip.add_file("glimmet.exe", fake_exe("1.0.1.3"));
    zip.add_file(c.name, c.content);
    const std::string package = zip.finish();
    server.offer_package(package);
    const auto outcome =
        fetch_and_stage(inst.worker_context(server.base_url()),
                        manifest_for(package, server.package_url()), [](double) {});
    if (c.refused) {
      ASSERT_FALSE(outcome.ok());
      EXPECT_EQ(outcome.error().text, "Bad update package (\"" + c.name +
                                          "\" is a program file; only glimmet.exe may be one).");
    } else {
      EXPECT_TRUE(outcome.ok()) << outcome.error().text;
    }
  }
}

TEST(UpdateDownload, WhatIsUnpackedIsWhatWasHashed) {
  Installation inst;
  UpdateServer server;
  const std::string package = make_package(fake_exe("1.0.1.3"));
  server.offer_package(package);
  ZipWriter evil_zip;
  evil_zip.add_file("glimmet.exe", fake_exe("1.0.1.3"));
  evil_zip.add_file("evil.txt", "swapped in after the checksum");
  const fs::path evil = inst.scratch.path() / "evil.zip";
  spit(evil, evil_zip.finish());
  // Between the checksum and the unpacking, another program puts its own file in place.
  inst.files->before = [&](Op op, const fs::path& path) {
    if (op == Op::CreateFolder && path.filename() == ".update-3") {
      fs::rename(evil, inst.downloads / "glimmet-windows-3.zip");
    }
  };
  const auto outcome = fetch_and_stage(inst.worker_context(server.base_url()),
                                       manifest_for(package, server.package_url()), [](double) {});
  ASSERT_TRUE(outcome.ok()) << outcome.error().text;
  // Confirms the swap did happen, so the checks that follow are not passing by chance.
  EXPECT_FALSE(fs::exists(evil)) << "the swap did not happen";
  // The staged files come from the good package: the worker unpacks the bytes it verified, not the
  // file now on disk.
  EXPECT_FALSE(fs::exists(inst.program / ".update-3" / "evil.txt"));
  EXPECT_EQ(slurp(inst.program / ".update-3" / "LICENSE.txt"), "new licence");
}

TEST(UpdateDownload, AStalledOrEndlessDownloadEnds) {
  struct Case {
    Delivery delivery;
    double stall_seconds;
    double limit_seconds;
    std::string expected;
  } cases[] = {
      {Delivery::Stall, 1.0, 60.0, "Download interrupted (no data for 1 second)."},
      {Delivery::Trickle, 60.0, 0.5, "Download interrupted (not complete after 0.5 seconds)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Installation inst;
    UpdateServer server;
    const std::string package = make_package(fake_exe("1.0.1.3"));
    server.offer_package(package, c.delivery);
    WorkerContext context = inst.worker_context(server.base_url());
    // The identity is shared as a pointer to const. The test copies it, changes the limits and
    // wraps the copy in a new pointer.
    UpdateIdentity id = *context.identity;
    id.stall_seconds = c.stall_seconds;
    // Stall ends a download that sends nothing for stall_seconds. Trickle keeps sending data, so
    // only the total limit ends it; each case sets the other limit out of reach.
    id.download_limit_seconds = c.limit_seconds;
    context.identity = std::make_shared<const UpdateIdentity>(id);
    const auto started = std::chrono::steady_clock::now();
    const auto outcome =
        fetch_and_stage(context, manifest_for(package, server.package_url()), [](double) {});
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().text, c.expected);
    // Either limit must end the download in well under ten seconds, far sooner than a real stall
    // limit would.
    EXPECT_LT(took, 10.0);  // rather than the minute a real stall is given
  }
}

TEST(UpdateDownload, SameSignerOnBothSidesIsAccepted) {
  // The installation's executable is signed by the same signer given to the package below, so the
  // signer check passes.
  Installation inst("Glimmet Makers");
  UpdateServer server;
  const std::string package = make_package(fake_exe("1.0.1.3", "Glimmet Makers"));
  server.offer_package(package);
  const auto outcome = fetch_and_stage(inst.worker_context(server.base_url()),
                                       manifest_for(package, server.package_url()), [](double) {});
  EXPECT_TRUE(outcome.ok()) << outcome.error().text;
}

TEST(UpdateDownload, FailureBecomesTheErrorStatusAndAnotherPressStartsAfresh) {
  Installation inst;
  UpdateServer server;
  Updater updater(inst.update_identity(server.base_url()), inst.ports(), 0.0);
  Offer o = offer(inst, server, updater, make_package(fake_exe("1.0.1.3")));
  // The package is offered again, now answered with 503, so the download started next fails.
  server.offer_package(o.package, Delivery::Whole, 503);
  updater.start_install();
  ASSERT_TRUE(inst.wakes.wait(updater, [&] { return !updater.status().busy(); }));
  EXPECT_EQ(updater.status(), UpdateStatus::failed("Couldn't download the update (HTTP 503)."));
  EXPECT_TRUE(inst.logged("update failed: Couldn't download the update (HTTP 503)."));
  // A failed download keeps the offer, so the user can press again.
  EXPECT_TRUE(updater.available());  // still offered

  // With the whole package delivered normally again, the next press starts a new download from the
  // beginning.
  server.offer_package(o.package);
  updater.start_install();
  // The press sets the status to downloading at 0.0 straight away, before the worker has reported
  // anything.
  EXPECT_EQ(updater.status(), UpdateStatus::downloading(0.0));
  ASSERT_TRUE(
      inst.wakes.wait(updater, [&] { return !updater.status().busy() || updater.take_staged(); }));
  EXPECT_EQ(server.downloads(), 2);
}

// --- The swap ----------------------------------------------------------------------------

// A staging folder as the download worker leaves it.
fs::path stage(Installation& inst, std::string exe = fake_exe("1.0.1.3")) {
  // Builds by hand what a successful download leaves: an executable the owner may run, and a new
  // Music folder with a playlist and a track.
  const fs::path staged = inst.program / ".update-3";
  spit(staged / "glimmet.exe", exe);
  fs::permissions(staged / "glimmet.exe", fs::perms::owner_all);
  spit(staged / "Music" / "playlist.json", "{\"tracks\": [\"new.mp3\"]}");
  spit(staged / "Music" / "new.mp3", "new carol");
  return staged;
}

TEST(UpdateSwap, FailuresLeaveARunnableProgramAndShowTheirText) {
  const std::string site(kTestWebsite);
  {
    SCOPED_TRACE("the running executable cannot be moved aside");
    Installation inst;
    // These updaters are never ticked, so no check is ever made to this address.
    Updater updater(inst.update_identity("http://127.0.0.1:1"), inst.ports(), 0.0);
    const fs::path staged = stage(inst);
    // Something that will not go sits where the old executable would be kept.
    spit(inst.program / "glimmet.exe.old" / "keep.txt", "x");
    const std::string text =
        "glimmet can't replace itself here (Is a directory). Download the new version from " +
        site + ".";
    EXPECT_EQ(updater.install_and_restart(staged).error().text, text);
    EXPECT_EQ(updater.status(), UpdateStatus::failed(text));
    EXPECT_TRUE(inst.logged("update swap failed: " + text));
    // Nothing has moved yet, so the old executable is still in place and runs.
    EXPECT_EQ(slurp(inst.exe), fake_exe("1.0.0.2"));
  }
  {
    SCOPED_TRACE("the new executable cannot be moved in: the old one comes back");
    Installation inst;
    Updater updater(inst.update_identity("http://127.0.0.1:1"), inst.ports(), 0.0);
    const fs::path staged = stage(inst);
    fs::remove(staged / "glimmet.exe");  // taken away after staging, say by a virus scanner
    EXPECT_EQ(updater.install_and_restart(staged).error().text,
              "Couldn't put the new version in place (No such file or directory).");
    EXPECT_EQ(slurp(inst.exe), fake_exe("1.0.0.2"));
    // The old executable was moved back, so no .old copy is left. Music was never touched, because
    // it is swapped only after the executable.
    EXPECT_FALSE(fs::exists(inst.program / "glimmet.exe.old"));
    EXPECT_EQ(slurp(inst.program / "Music" / "old.mp3"), "old carol");
  }
  {
    SCOPED_TRACE("the new executable cannot be started: it stays in place");
    Installation inst;
    Updater updater(inst.update_identity("http://127.0.0.1:1"), inst.ports(), 0.0);
    const fs::path staged = stage(inst);
    // Without the execute bit, starting fails, but the new executable has already been moved in
    // and stays there.
    fs::permissions(staged / "glimmet.exe", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(updater.install_and_restart(staged).error().text,
              "Couldn't start the new version (Permission denied).");
    EXPECT_EQ(slurp(inst.exe), fake_exe("1.0.1.3"));
    // The "updated ... restarting" line is logged only once the new program has started.
    EXPECT_FALSE(inst.logged("updated to None; restarting"));
  }
}

TEST(UpdateSwap, FailureAfterTheExecutableMovedIsSpeltOutAndNotRepeated) {
  {
    SCOPED_TRACE("neither the new executable nor the old one can be moved in");
    Installation inst;
    Updater updater(inst.update_identity("http://127.0.0.1:1"), inst.ports(), 0.0);
    const fs::path staged = stage(inst);
    inst.files->fail(Op::Rename, staged / "glimmet.exe", "Access is denied.");
    inst.files->fail(Op::Rename, inst.program / "glimmet.exe.old", "Access is denied.");
    // The text names the missing executable and where the old one now lies, so a person can rename
    // it back by hand.
    const std::string text =
        "Couldn't put the new version in place (Access is denied.), nor the old one back "
        "(Access is denied.). The program file " +
        inst.exe.string() + " is missing: the old one is " +
        (inst.program / "glimmet.exe.old").string() + "; rename it back to glimmet.exe.";
    EXPECT_EQ(updater.install_and_restart(staged).error().text, text);
    EXPECT_EQ(slurp(inst.program / "glimmet.exe.old"), fake_exe("1.0.0.2"));
    // Another attempt must not delete the only copy of the program.
    EXPECT_EQ(updater.install_and_restart(staged).error().text, text);
    EXPECT_EQ(slurp(inst.program / "glimmet.exe.old"), fake_exe("1.0.0.2"));
  }
  {
    SCOPED_TRACE("the new executable is in place but does not start: restart to finish");
    Installation inst;
    UpdateServer server;
    Updater updater(inst.update_identity(server.base_url()), inst.ports(), 0.0);
    offer(inst, server, updater, make_package(fake_exe("1.0.1.3")));
    updater.start_install();
    ASSERT_TRUE(inst.wakes.wait(updater, [&] {
      // The wait ends either on an error or once the staged folder is ready to install.
      return !updater.status().busy() || updater.status().kind == UpdateStatus::Kind::Installing;
    }));
    const std::optional<fs::path> staged = updater.take_staged();
    ASSERT_TRUE(staged) << updater.status().error;
    fs::permissions(*staged / "glimmet.exe", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(updater.install_and_restart(*staged).error().text,
              "Couldn't start the new version (Permission denied).");
    // After the new executable is in place, a further press does not download again. It fails with
    // the restart-to-finish text.
    updater.start_install();
    const std::string restart = tr("en", "update.restart_to_finish");
    EXPECT_EQ(updater.status(), UpdateStatus::failed(restart));
    EXPECT_EQ(server.downloads(), 1);
    // Another install attempt gives the same text and leaves both the new executable and the old
    // copy as they are.
    EXPECT_EQ(updater.install_and_restart(*staged).error().text, restart);
    EXPECT_EQ(slurp(inst.exe), fake_exe("1.0.1.3"));
    EXPECT_EQ(slurp(inst.program / "glimmet.exe.old"), fake_exe("1.0.0.2"));
  }
}

TEST(UpdateSwap, TheStagedExecutableIsCheckedAgainAndNoOtherProgramIsCopied) {
  // An empty signer means an unsigned executable. Both cases differ from the installation's
  // signer.
  for (const std::string signer : {"", "Someone Else"}) {
    SCOPED_TRACE(signer);
    Installation inst("Glimmet Makers");
    Updater updater(inst.update_identity("http://127.0.0.1:1"), inst.ports(), 0.0);
    // Proven when it was staged, replaced since.
    const fs::path staged = stage(inst, fake_exe("1.0.1.3", signer));
    // The found signer is shown as None or as Some("name").
    const std::string found = signer.empty() ? "None" : "Some(\"" + signer + "\")";
    // The staged executable is checked again at install time. A mismatch stops everything before
    // the old executable is moved.
    EXPECT_EQ(updater.install_and_restart(staged).error().text,
              "The update isn't signed by Glimmet Makers (" + found + ").");
    EXPECT_EQ(slurp(inst.exe), fake_exe("1.0.0.2", "Glimmet Makers"));
    EXPECT_FALSE(fs::exists(inst.program / "glimmet.exe.old"));
  }
  Installation inst;
  Updater updater(inst.update_identity("http://127.0.0.1:1"), inst.ports(), 0.0);
  const fs::path staged = stage(inst);
  // Program-content files added to the staging folder after the download was checked must not
  // reach the program folder.
  spit(staged / "version.dll", "MZ\x90 placed after the download worker looked");
  spit(staged / "Music" / "codec.dll", "MZ\x90 likewise");
  spit(staged / "LICENSE.txt", "new licence");
  // With Music unable to be renamed, its files are copied one by one. This shows the content check
  // also applies while copying.
  inst.files->fail(Op::Rename, inst.program / "Music", "in use");  // so Music is copied
  ASSERT_TRUE(updater.install_and_restart(staged).ok()) << updater.status().error;
  EXPECT_FALSE(fs::exists(inst.program / "version.dll"));
  EXPECT_FALSE(fs::exists(inst.program / "Music" / "codec.dll"));
  EXPECT_EQ(slurp(inst.program / "LICENSE.txt"), "new licence");
  EXPECT_EQ(slurp(inst.program / "Music" / "new.mp3"), "new carol");
  // Waits until the restarted program has written its arguments before the installation goes out
  // of scope.
  wait_started(inst);
}

TEST(UpdateSwap, MusicFolderInUseReceivesTheNewFilesByCopying) {
  Installation inst;
  Updater updater(inst.update_identity("http://127.0.0.1:1"), inst.ports(), 0.0);
  const fs::path staged = stage(inst);
  inst.files->fail(Op::Rename, inst.program / "Music",
                   "The process cannot access the file because it is being used by another "
                   "process.");
  // When the Music folder cannot be renamed, the new files are copied into it. Old files stay
  // beside them and no Music.old is made.
  ASSERT_TRUE(updater.install_and_restart(staged).ok()) << updater.status().error;
  EXPECT_EQ(slurp(inst.program / "Music" / "playlist.json"), "{\"tracks\": [\"new.mp3\"]}");
  EXPECT_EQ(slurp(inst.program / "Music" / "new.mp3"), "new carol");
  EXPECT_EQ(slurp(inst.program / "Music" / "old.mp3"), "old carol");
  EXPECT_FALSE(fs::exists(inst.program / "Music.old"));
  // No update was on offer in this updater, so the log says so.
  EXPECT_TRUE(inst.logged("updated to None; restarting"));
  EXPECT_EQ(wait_started(inst), "--updated\n");
}

TEST(UpdateCleanup, ALockedLeftoverIsRemovedOnALaterTick) {
  Installation inst;
  // These leftovers are the ones a swap produces: the old executable and Music folder, and staging
  // entries.
  spit(inst.program / "glimmet.exe.old", "old");
  spit(inst.program / "Music.old" / "old.mp3", "old carol");
  spit(inst.program / ".update-3" / "glimmet.exe", "new");
  // A stray file named like a staging folder is removed as well, file or folder alike.
  spit(inst.program / ".update-7", "a stray file");
  // Only the first attempt to remove the old executable fails, so the next tick succeeds.
  inst.files->fail(Op::RemoveFile, inst.program / "glimmet.exe.old",
                   "The process cannot access the file because it is being used by another "
                   "process.",
                   1);
  Updater updater(inst.update_identity("http://127.0.0.1:1"), inst.ports(), 0.0);
  updater.tick(6.0);
  // Cleanup is not done while any leftover remains; the failed one is tried again on a later tick.
  EXPECT_FALSE(updater.cleanup_done());
  EXPECT_TRUE(fs::exists(inst.program / "glimmet.exe.old"));
  EXPECT_FALSE(fs::exists(inst.program / "Music.old"));
  EXPECT_FALSE(fs::exists(inst.program / ".update-3"));
  EXPECT_FALSE(fs::exists(inst.program / ".update-7"));
  updater.tick(7.0);
  EXPECT_TRUE(updater.cleanup_done());
  EXPECT_FALSE(fs::exists(inst.program / "glimmet.exe.old"));
  EXPECT_TRUE(fs::exists(inst.exe));
  // Cleanup leaves the running executable and the current Music folder alone.
  EXPECT_TRUE(fs::exists(inst.program / "Music" / "old.mp3"));
}

// The clock may count from the machine's boot (Windows does): the wait is from the start.
TEST(UpdateCleanup, WaitsFiveSecondsFromTheProgramsStartWhateverTheClockSays) {
  // Whatever the constructor's start time, cleanup counts from it. At start + 5.0 it has not
  // happened, and by start + 5.5 it has.
  for (const double start : {0.0, 86400.0, 3.5e6}) {
    SCOPED_TRACE(start);
    Installation inst;
    spit(inst.program / "glimmet.exe.old", "old");
    Updater updater(inst.update_identity("http://127.0.0.1:1"), inst.ports(), start);
    updater.tick(start + 1.0);
    updater.tick(start + 5.0);
    EXPECT_FALSE(updater.cleanup_done());
    EXPECT_TRUE(fs::exists(inst.program / "glimmet.exe.old"));
    updater.tick(start + 5.5);
    EXPECT_TRUE(updater.cleanup_done());
    EXPECT_FALSE(fs::exists(inst.program / "glimmet.exe.old"));
  }
}

}  // namespace
}  // namespace glim

#endif  // _WIN32
