/*
 * Exercises `Updater` from check to installation against a loopback server, with real minisign
 * keys and a small shell script standing in as the installed program. Helpers in the fixture
 * publish a manifest or a package, build an updater with chosen limits and make an offer directly,
 * so that the install can be tested without a check before it. Failing installs are held to three
 * things: the exact message, an unchanged program and no leftover file beside it. One table of
 * signed versions feeds both the install test and the check test, which keeps the two under the
 * same rules.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/update/semver.hpp"
#include "platform/update/updater.hpp"
#include "support/log_buffer.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"
#include "support/update_fixture.hpp"

namespace zarvi::update {
namespace {

using testing::MinisignKeys;
using testing::read_file;
using testing::release_comment;
using zarvi::testing::LoopbackServer;
using testing::write_file;

// The path that the URL template in `options` expands to for the fixture's target, architecture
// and running version.
constexpr std::string_view check_path = "/translator/update/linux/x86_64/1.4.1";
const std::string installed_program = "#!/bin/sh\necho the installed program\n";

class UpdaterTest : public ::testing::Test {
protected:
    // The program gets its own subfolder, away from the keys, so that `strays` sees nothing but
    // what an install leaves behind. Mode 0750 differs from what a newly created file would
    // usually get, which lets a test notice when the mode is not carried over.
    UpdaterTest() : keys_(MinisignKeys::generate(dir_.path() / "keys")) {
        std::filesystem::create_directories(install_dir_);
        write_file(executable_, installed_program);
        ::chmod(executable_.c_str(), 0750);
        // The byte pattern repeats only every 251 positions, so a piece that is lost, doubled or
        // written in the wrong place changes the content, which a package of equal bytes would
        // hide.
        package_ = std::string(200000, '\0');
        for (std::size_t i = 0; i < package_.size(); ++i) package_[i] = static_cast<char>((i * 7919) % 251);
    }

    // The placeholders are passed on unexpanded, since filling them in is part of what the updater
    // is tested for. Tests that need another version, key or timeout change the returned copy.
    UpdaterOptions options() const {
        return testing::updater_options(server_.url("/translator/update/{{target}}/{{arch}}/{{current_version}}"),
                                        keys_, executable_);
    }

    // The default limit is 512 MiB, far above the 200000-byte package, so size plays a part only
    // where a test passes a smaller one. With `configured` false the settings are emptied, which
    // leaves no update server.
    Updater updater(std::uint64_t limit = 512ull * 1024 * 1024, bool configured = true) const {
        auto chosen = options();
        if (!configured) chosen.settings = {};
        chosen.max_package_bytes = limit;
        return Updater(chosen);
    }

    // Status and body are captured by value because the answer is used after this call has
    // returned. An empty body sets no content at all, as a 204 requires. Calling it again replaces
    // the previous answer.
    void answer_check(int status, std::string body) {
        server_.answer(std::string(check_path), [status, body](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            if (!body.empty()) response.set_content(body, "application/json");
        });
    }

    // A complete and valid manifest apart from what the caller passes in; tests of missing or
    // mistyped fields start from it and change one field. The notes hold Chinese text and a line
    // break, to show that both survive the JSON.
    nlohmann::json manifest(const std::string& version, const std::string& signature) const {
        return {{"version", version},
                {"notes", "修复了若干问题\n- 更快"},
                {"pub_date", "2026-12-01T10:00:00Z"},
                {"url", server_.url("/package")},
                {"signature", signature}};
    }

    // Keeps its own copy of the bytes, so a caller may pass a local string that is gone by the
    // time of the download.
    void serve_package(std::string bytes) {
        server_.answer("/package", [bytes](const httplib::Request&, httplib::Response& response) {
            response.set_content(bytes, "application/octet-stream");
        });
    }

    // Builds what a successful check would hand over, with no check made. An install can therefore
    // be given signatures and versions that a check would already have turned down.
    UpdateOffer offer(const std::string& signature, const std::string& version = "1.5.0") const {
        return UpdateOffer{version, "notes", server_.url("/package"), signature};
    }

    // The files of the install folder other than the program: leftovers of a download.
    std::vector<std::string> strays() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(install_dir_)) {
            if (entry.path() != executable_) names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // Members are initialised in this order: the paths and `keys_` need the temporary folder, and
    // the server comes after them. Destruction runs the other way, so the server goes before the
    // folder does.
    zarvi::testing::TempDir dir_;
    std::filesystem::path install_dir_ = dir_.path() / "bin";
    std::filesystem::path executable_ = install_dir_ / "zarvi-translator";
    MinisignKeys keys_;
    LoopbackServer server_;
    std::string package_;
};

TEST_F(UpdaterTest, CheckAsksForThisTargetAndVersionAndOffersOnlyNewerVersions) {
    struct Case {
        const char* name;
        int status;
        std::optional<std::string> version;  // none: no body
        std::optional<std::string> offered;
    };
    // A pre-release ranks below its release, so 1.4.2-beta.1 is newer than the running 1.4.1 while
    // 1.4.1-rc.1 is older. Build metadata does not count, which makes 1.4.1+linux equal and
    // therefore no update.
    const Case cases[] = {
        {"no content", 204, std::nullopt, std::nullopt},
        {"newer", 200, "1.5.0", "1.5.0"},
        {"newer patch", 200, "1.4.2", "1.4.2"},
        {"newer pre-release", 200, "1.4.2-beta.1", "1.4.2-beta.1"},
        {"equal", 200, "1.4.1", std::nullopt},
        {"equal with build metadata", 200, "1.4.1+linux", std::nullopt},
        {"pre-release of the running one", 200, "1.4.1-rc.1", std::nullopt},
        {"older", 200, "1.3.9", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each version is signed with a comment that matches it, so the version comparison alone
        // decides whether something is offered.
        const auto signature = c.version ? keys_.sign(package_, release_comment(*c.version)) : "";
        answer_check(c.status, c.version ? manifest(*c.version, signature).dump() : "");
        const auto found = updater().check();
        ASSERT_TRUE(found.has_value()) << found.error();
        // Two levels: the outer value says that the check itself worked, the inner one whether
        // there is an update. "Nothing newer" is a successful check with an empty inner value.
        ASSERT_EQ(found->has_value(), c.offered.has_value());
        if (c.offered) {
            EXPECT_EQ((*found)->version, *c.offered);
            EXPECT_EQ((*found)->notes, "修复了若干问题\n- 更快");
            EXPECT_EQ((*found)->url, server_.url("/package"));
            EXPECT_EQ((*found)->signature, signature);
        }
    }
    for (const std::string& path : server_.paths()) EXPECT_EQ(path, check_path);
}

TEST_F(UpdaterTest, CheckFailuresNameTheirCause) {
    // Returns the text of a valid manifest after one change. Its signature "sig" is not a real
    // one, yet none of the messages below mentions it: the faults listed here are reported before
    // the signature is looked at.
    auto with = [&](const std::function<void(nlohmann::json&)>& change) {
        nlohmann::json body = manifest("1.5.0", "sig");
        change(body);
        return body.dump();
    };
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string message;
    };
    const Case cases[] = {
        {"server error", 500, "", "检查更新失败：更新服务器返回了 HTTP 500"},
        {"not found", 404, "", "检查更新失败：更新服务器返回了 HTTP 404"},
        {"invalid JSON", 200, "{\"version\": ", "检查更新失败：更新服务器的回答不是有效的 JSON 对象"},
        {"not an object", 200, "[1]", "检查更新失败：更新服务器的回答不是有效的 JSON 对象"},
        {"missing signature", 200, with([](auto& b) { b.erase("signature"); }),
         "检查更新失败：更新服务器的回答缺少字段 \"signature\""},
        {"missing url", 200, with([](auto& b) { b.erase("url"); }), "检查更新失败：更新服务器的回答缺少字段 \"url\""},
        {"mistyped version", 200, with([](auto& b) { b["version"] = 150; }),
         "检查更新失败：更新服务器的回答中字段 \"version\" 不是文本"},
        {"mistyped notes", 200, with([](auto& b) { b["notes"] = nullptr; }),
         "检查更新失败：更新服务器的回答中字段 \"notes\" 不是文本"},
        {"invalid version", 200, with([](auto& b) { b["version"] = "1.5"; }),
         "检查更新失败：更新服务器给出的版本号无效（1.5）"},
        {"package over plain http", 200, with([](auto& b) { b["url"] = "http://example.com/package"; }),
         "检查更新失败：更新包的地址必须使用 HTTPS（http://example.com/package）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer_check(c.status, c.body);
        const auto found = updater().check();
        ASSERT_FALSE(found.has_value());
        EXPECT_EQ(found.error(), c.message);
    }
}

TEST_F(UpdaterTest, WithoutAnUpdateServerNothingIsSent) {
    // The server is ready to answer, so if a request were sent after all it would appear in
    // `paths()` and fail the test.
    answer_check(204, "");
    const auto found = updater(512, false).check();
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error(), not_configured_message);
    // The offer here is complete, with a URL that exists on the server, so the refusal comes from
    // the missing configuration alone.
    const auto installed = updater(512, false).download_and_install(offer("sig"), [](const DownloadNotice&) {});
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error(), not_configured_message);
    EXPECT_TRUE(server_.paths().empty());
    EXPECT_EQ(read_file(executable_), installed_program);
}

TEST_F(UpdaterTest, InstallsASignedPackageOverTheProgramKeepingItsMode) {
    // Both signature forms of minisign have to be accepted: the legacy one signs the file itself,
    // the newer one signs a hash of it.
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
        write_file(executable_, installed_program);
        ::chmod(executable_.c_str(), 0750);
        // The second round uses other bytes than the first, so a package left over from the
        // prehashed round cannot pass for a successful legacy install.
        const std::string bytes = package_ + (legacy ? "legacy" : "");
        serve_package(bytes);
        std::vector<DownloadNotice> notices;
        const auto installed = updater().download_and_install(
            offer(keys_.sign(bytes, release_comment("1.5.0"), legacy)),
            [&](const DownloadNotice& notice) { notices.push_back(notice); });
        ASSERT_TRUE(installed.has_value()) << installed.error();
        EXPECT_EQ(read_file(executable_), bytes);
        struct stat info {};
        ASSERT_EQ(::stat(executable_.c_str(), &info), 0);
        // The mask keeps the permission bits together with setuid, setgid and sticky, and drops
        // the file type that `st_mode` also holds.
        EXPECT_EQ(info.st_mode & 07777, 0750U);
        EXPECT_TRUE(strays().empty());

        // One started notice, at least one chunk, one finished notice. How many chunks there are
        // is up to the transfer, so only their sum is compared with the package size.
        ASSERT_GE(notices.size(), 3U);
        EXPECT_EQ(notices.front().kind, DownloadNotice::Kind::started);
        EXPECT_EQ(notices.front().length, bytes.size());
        EXPECT_EQ(notices.back().kind, DownloadNotice::Kind::finished);
        std::uint64_t sum = 0;
        for (std::size_t i = 1; i + 1 < notices.size(); ++i) {
            EXPECT_EQ(notices[i].kind, DownloadNotice::Kind::chunk);
            sum += notices[i].length.value_or(0);
        }
        EXPECT_EQ(sum, bytes.size());
    }
}

TEST_F(UpdaterTest, PackagesThatFailTheirChecksLeaveTheProgramAsItWas) {
    const MinisignKeys other = MinisignKeys::generate(dir_.path() / "other-keys");
    const std::string good_signature = keys_.sign(package_, release_comment("1.5.0"));
    // The signature is genuine, but its trusted comment is altered afterwards by a single digit,
    // the length staying the same. The fixture's comment has to contain "timestamp:1", otherwise
    // `find` returns `npos` and `replace` throws.
    std::string forged_comment = good_signature;
    forged_comment.replace(forged_comment.find("timestamp:1"), 11, "timestamp:2");

    // `serve` is run just before its own case, since all cases share the path "/package" and each
    // one replaces the answer of the one before.
    struct Case {
        const char* name;
        std::function<void()> serve;
        std::string signature;
        std::uint64_t limit;
        std::string message;
    };
    const Case cases[] = {
        {"wrong key id", [&] { serve_package(package_); }, other.sign(package_, release_comment("1.5.0")), 512ull << 20,
         "安装更新失败：签名的密钥 ID 与配置的公钥不符"},
        {"tampered file",
         [&] {
             std::string tampered = package_;
             // Flips one bit and keeps the size, so the length check passes and only the signature
             // can reveal the change.
             tampered[1000] ^= 1;
             serve_package(tampered);
         },
         good_signature, 512ull << 20, "安装更新失败：更新包签名校验失败（更新包的签名无效），程序未作改动"},
        {"tampered trusted comment", [&] { serve_package(package_); }, forged_comment, 512ull << 20,
         "安装更新失败：更新包签名校验失败（签名的可信注释无效），程序未作改动"},
        {"not a signature", [&] { serve_package(package_); }, "untrusted comment: x\nnonsense\n", 512ull << 20,
         "安装更新失败：签名文件格式无效"},
        {"truncated download",
         [&] {
             server_.answer("/package", [&](const httplib::Request&, httplib::Response& response) {
                 // The header declares 200000 bytes, but the first call sends 100000 and the
                 // second one gives up. The shortfall has to be noticed from the declared length,
                 // before the signature matters.
                 response.set_content_provider(package_.size(), "application/octet-stream",
                                               [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                                   if (offset > 0) return false;  // the connection drops
                                                   return sink.write(package_.data(), package_.size() / 2);
                                               });
             });
         },
         good_signature, 512ull << 20, "下载更新失败：更新包不完整（收到 100000 字节，应为 200000 字节）"},
        {"declared over the limit", [&] { serve_package(package_); }, good_signature, 150000,
         "下载更新失败：更新包过大（200000 字节，上限 150000 字节）"},
        {"streamed over the limit",
         [&] {
             server_.answer("/package", [&](const httplib::Request&, httplib::Response& response) {
                 // A chunked response declares no length, so the limit of 150000 can take effect
                 // only by counting the bytes as they arrive. The case before it is refused by the
                 // declared length instead.
                 response.set_chunked_content_provider("application/octet-stream",
                                                       [&](std::size_t, httplib::DataSink& sink) {
                                                           sink.write(package_.data(), package_.size());
                                                           sink.done();
                                                           return true;
                                                       });
             });
         },
         good_signature, 150000, "下载更新失败：更新包超过了 150000 字节的上限"},
        {"package missing", [&] { server_.answer("/package", [](const httplib::Request&, httplib::Response& r) { r.status = 404; }); },
         good_signature, 512ull << 20, "下载更新失败：服务器返回了 HTTP 404"},
    };
    // The program is not rewritten between the cases: each must leave it as it was, so a case that
    // changes it shows up here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.serve();
        const auto installed = updater(c.limit).download_and_install(offer(c.signature), [](const DownloadNotice&) {});
        ASSERT_FALSE(installed.has_value());
        EXPECT_EQ(installed.error(), c.message);
        EXPECT_EQ(read_file(executable_), installed_program);
        EXPECT_TRUE(strays().empty());
    }
}

// Only the signed trusted comment says which version a package is: the manifest's
// version is the server's word, and a server could label an old, correctly signed
// package as new to move every user back to it. The check and the install hold an offer
// to the same rules.
struct SignedVersionCase {
    const char* manifest;
    std::string comment;
    const char* running;
    std::optional<std::string> refusal;  // none: offered and installed
};

// Equality here is stricter than precedence: a signed 1.5.0+linux does not match an offered 1.5.0,
// although the two rank the same. The name "version:" is matched in lower case only and has to
// appear exactly once, while its place among the other fields is free.
std::vector<SignedVersionCase> signed_version_cases() {
    return {
        {"1.5.0", release_comment("1.5.0"), "1.4.1", std::nullopt},
        {"1.5.0", "version:1.5.0", "1.4.1", std::nullopt},
        {"1.5.0", "timestamp:1\tversion:1.5.0\tfile:package", "1.4.1", std::nullopt},
        {"1.4.2-beta.1", release_comment("1.4.2-beta.1"), "1.4.1", std::nullopt},
        {"1.4.1", release_comment("1.4.1"), "1.4.1-rc.2", std::nullopt},
        // An old package under a new label.
        {"9.9.9", release_comment("1.3.0"), "1.4.1", "更新包签名中的版本号 1.3.0 与更新服务器给出的版本号 9.9.9 不符"},
        {"1.5.0", release_comment("1.5.0+linux"), "1.4.1",
         "更新包签名中的版本号 1.5.0+linux 与更新服务器给出的版本号 1.5.0 不符"},
        // Correctly labelled, but no step forward.
        {"1.3.0", release_comment("1.3.0"), "1.4.1", "更新包签名中的版本号 1.3.0 不比当前版本 1.4.1 新"},
        {"1.4.1", release_comment("1.4.1"), "1.4.1", "更新包签名中的版本号 1.4.1 不比当前版本 1.4.1 新"},
        {"1.4.1+build.2", release_comment("1.4.1+build.2"), "1.4.1",
         "更新包签名中的版本号 1.4.1+build.2 不比当前版本 1.4.1 新"},
        {"1.4.1-rc.1", release_comment("1.4.1-rc.1"), "1.4.1", "更新包签名中的版本号 1.4.1-rc.1 不比当前版本 1.4.1 新"},
        {"1.5.0", release_comment("1.5.0"), "2.0.0", "更新包签名中的版本号 1.5.0 不比当前版本 2.0.0 新"},
        // No usable version in the signed text.
        {"1.5.0", "timestamp:1 file:package", "1.4.1", "更新包的签名中没有版本号"},
        {"1.5.0", "zarvi-translator 1.5.0", "1.4.1", "更新包的签名中没有版本号"},
        {"1.5.0", "Version:1.5.0", "1.4.1", "更新包的签名中没有版本号"},
        {"1.5.0", "version:1.5", "1.4.1", "更新包签名中的版本号无效（1.5）"},
        {"1.5.0", "version:v1.5.0", "1.4.1", "更新包签名中的版本号无效（v1.5.0）"},
        {"1.5.0", "version:", "1.4.1", "更新包签名中的版本号无效（）"},
        {"1.5.0", "version:1.5.0 version:1.3.0", "1.4.1", "更新包的签名中有不止一个版本号"},
    };
}

TEST_F(UpdaterTest, TheSignedVersionMustBeTheOfferedOneAndNewerThanTheRunningOne) {
    using Case = SignedVersionCase;
    // Adds the frame of the install message to the bare reason; the check test puts the same
    // reason into a log line instead.
    const auto refused = [](const std::string& why) { return "安装更新失败：" + why + "，程序未作改动"; };
    const std::vector<Case> cases = signed_version_cases();
    // One package serves the whole table, because only the signed comment, the label and the
    // running version differ between the cases.
    serve_package(package_);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.manifest) + " / " + c.comment + " / " + c.running);
        // Needed because the cases that succeed replace the program; without it the next refused
        // case would find the package and not the original script.
        write_file(executable_, installed_program);
        auto chosen = options();
        // The running version is set in the options, so rows can try a pre-release such as
        // 1.4.1-rc.2, to which the final 1.4.1 is a step forward.
        chosen.current_version = c.running;
        const auto installed = Updater(chosen).download_and_install(offer(keys_.sign(package_, c.comment), c.manifest),
                                                                    [](const DownloadNotice&) {});
        if (c.refusal) {
            ASSERT_FALSE(installed.has_value());
            EXPECT_EQ(installed.error(), refused(*c.refusal));
            EXPECT_EQ(read_file(executable_), installed_program);
        } else {
            ASSERT_TRUE(installed.has_value()) << installed.error();
            EXPECT_EQ(read_file(executable_), package_);
        }
        EXPECT_TRUE(strays().empty());
    }
}

// The check reads the same signed comment from the manifest, before any package is fetched:
// what the install would refuse is not announced, and a newer offer so refused is logged. A
// signature the configured key did not make, or a configured key that does not read, is no
// answer to trust: the check fails, saying why.
TEST_F(UpdaterTest, TheCheckOffersOnlyWhatTheSignatureVouchesFor) {
    // The three results a check can have: an update, a successful answer without one, and an
    // error. `no_update` and `failed` must stay apart, because the first tells the user that
    // nothing is newer and the second that the check did not work.
    enum class Outcome { offered, no_update, failed };
    struct Case {
        std::string name;
        const char* manifest;
        std::string signature;
        const char* running;
        Outcome outcome;
        std::string why;  // no_update: the refusal logged (when the label is newer); failed: the message
        std::optional<std::string> pubkey = std::nullopt;  // the configured key, when not the fixture's
        int status = 200;
    };
    std::vector<Case> cases;
    // Takes over the shared table: what the install accepts must be offered, and what it refuses
    // must come back as no update, with the install's own reason kept for the log line.
    for (const auto& c : signed_version_cases()) {
        cases.push_back({c.comment, c.manifest, keys_.sign(package_, c.comment), c.running,
                         c.refusal ? Outcome::no_update : Outcome::offered, c.refusal.value_or("")});
    }
    const std::string signed_release = keys_.sign(package_, release_comment("1.5.0"));
    // A second, fully valid key pair, so its signatures are well formed and fail only because they
    // carry another key id.
    const MinisignKeys other = MinisignKeys::generate(dir_.path() / "other-keys");
    // A genuine signature for 1.3.0 whose comment is rewritten to 9.9.9 after signing. The two
    // texts have the same 13 characters in length, and the manifest is labelled 9.9.9 too, so only
    // the signature over the comment gives the change away.
    std::string forged = keys_.sign(package_, release_comment("1.3.0"));
    forged.replace(forged.find("version:1.3.0"), 13, "version:9.9.9");
    const std::string failed_signature = "检查更新失败：更新信息的签名无效（";
    cases.push_back({"another key", "1.5.0", other.sign(package_, release_comment("1.5.0")), "1.4.1", Outcome::failed,
                     failed_signature + "签名的密钥 ID 与配置的公钥不符）"});
    cases.push_back({"a trusted comment changed after signing", "9.9.9", forged, "1.4.1", Outcome::failed,
                     failed_signature + "签名的可信注释无效）"});
    cases.push_back({"not a signature", "1.5.0", "untrusted comment: x\nnonsense\n", "1.4.1", Outcome::failed,
                     failed_signature + "签名文件格式无效）"});
    // An empty signature field is present and is text, so it passes the manifest's own checks and
    // is refused only when it is parsed.
    cases.push_back({"empty", "1.5.0", "", "1.4.1", Outcome::failed, failed_signature + "签名文件格式无效）"});
    // An old label needs no signature: nothing is offered.
    cases.push_back({"another key on an old label", "1.3.0", other.sign(package_, release_comment("1.3.0")), "1.4.1",
                     Outcome::no_update, ""});
    // The configured key is read before the server is asked, whatever it answers.
    const std::string not_a_key_file = "dW50cnVzdGVkIGNvbW1lbnQ6IHgK";  // "untrusted comment: x\n"
    cases.push_back({"a configured key that is no Base64", "1.5.0", signed_release, "1.4.1", Outcome::failed,
                     "检查更新失败：更新公钥无效（公钥不是有效的 Base64 文本）", "not base64!"});
    cases.push_back({"a configured key file without its key line", "1.5.0", signed_release, "1.4.1",
                     Outcome::failed, "检查更新失败：更新公钥无效（公钥文件格式无效）", not_a_key_file});
    // The manifest offers nothing newer than 1.4.1, which alone would mean no update; the
    // unreadable key still turns the check into a failure.
    cases.push_back({"an invalid configured key and nothing newer", "1.4.1", signed_release, "1.4.1",
                     Outcome::failed, "检查更新失败：更新公钥无效（公钥文件格式无效）", not_a_key_file});
    // The same with status 204 and no manifest: the bad key is reported even when the server has
    // nothing to offer.
    cases.push_back({"an invalid configured key and no content", "1.5.0", signed_release, "1.4.1", Outcome::failed,
                     "检查更新失败：更新公钥无效（公钥文件格式无效）", not_a_key_file, 204});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.manifest + " / " + c.running);
        const std::string body = manifest(c.manifest, c.signature).dump();
        // The running version is part of the path that the updater asks for, so each case
        // registers the path of its own version; a fixed one would miss the cases running 2.0.0 or
        // 1.4.1-rc.2.
        server_.answer("/translator/update/linux/x86_64/" + std::string(c.running),
                       [body, status = c.status](const httplib::Request&, httplib::Response& response) {
                           response.status = status;
                           if (status == 200) response.set_content(body, "application/json");
                       });
        auto chosen = options();
        chosen.current_version = c.running;
        // Overrides the fixture's key only where a case brings one; the other cases keep the key
        // that their signatures are checked against.
        if (c.pubkey) chosen.settings.pubkey = *c.pubkey;
        // The log is shared between the cases, so it is emptied right before the check; the lines
        // read afterwards then belong to this case alone.
        clear_log_buffer(logger());
        const auto found = Updater(chosen).check();
        const auto lines = zarvi::testing::logged_lines();
        switch (c.outcome) {
            case Outcome::offered:
                ASSERT_TRUE(found.has_value()) << found.error();
                ASSERT_TRUE(found->has_value());
                EXPECT_EQ((*found)->version, c.manifest);
                EXPECT_EQ((*found)->signature, c.signature);
                // An offer that is accepted must not leave anything in the log.
                EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
                break;
            case Outcome::no_update:
                ASSERT_TRUE(found.has_value()) << found.error();
                EXPECT_FALSE(found->has_value()) << "answered as no update";
                // An offer that is no step forward by its own label is no update at all, as before.
                if (*SemVer::parse(c.manifest) > *SemVer::parse(c.running)) {
                    // The label claims to be newer but the signature does not bear it out. A 9.9.9
                    // label over a comment signed for 1.3.0 gives one ERROR line that names 9.9.9
                    // and the reason, and the caller sees only that there is no update.
                    EXPECT_EQ(lines, std::vector<std::string>{"ERROR 检查更新：不提供更新服务器给出的版本 " +
                                                              std::string(c.manifest) + "（" + c.why + "）"});
                } else {
                    // The label itself is not newer, such as 1.3.0 against 1.4.1. That is an
                    // everyday answer, so nothing is logged, even for a row that has a refusal
                    // reason or a foreign key.
                    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
                }
                break;
            case Outcome::failed:
                ASSERT_FALSE(found.has_value()) << "a failure, not an answer";
                EXPECT_EQ(found.error(), c.why);
                break;
        }
    }
    // The package lives under "/package", so any download made during a check would show up here
    // as a path without the manifest prefix.
    for (const std::string& path : server_.paths()) {
        EXPECT_TRUE(path.starts_with("/translator/update/")) << path << ": no package was fetched";
    }
}

// A server that stops sending holds the download only for the silence limit; one that
// never stops holds it only for the total.
TEST_F(UpdaterTest, AStalledOrEndlessDownloadEndsAtItsLimit) {
    using namespace std::chrono_literals;
    using zarvi::testing::Exchange;
    const std::string signature = keys_.sign(package_, release_comment("1.5.0"));
    struct Case {
        const char* name;
        LoopbackServer::Script serve;
        std::chrono::milliseconds silence;
        std::chrono::milliseconds total;
        std::string message;
    };
    // The two limits are set so that only one of them can be reached in each case: a byte every
    // 100 ms never leaves 2 seconds of silence and runs into the 3-second total, while the silent
    // servers hit 1 second long before the total of 60.
    const Case cases[] = {
        {"a byte every 100 ms, without end",
         [](Exchange& ex) {
             ex.begin_chunked(200, "application/octet-stream");
             // The loop goes on until `chunk` or `pause` reports false, so it is the client's end
             // of the transfer that stops it and not a count.
             while (ex.chunk("x") && ex.pause(100ms)) {
             }
         },
         2s, 3s, "下载更新失败：下载超过了 3 秒的时限"},
        {"stalls after 100 KB",
         [&](Exchange& ex) {
             // The header is written by hand because it has to promise all 200000 bytes while only
             // 102400 follow.
             ex.write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                      std::to_string(package_.size()) + "\r\n\r\n");
             ex.write(std::string_view(package_).substr(0, 100 * 1024));
             // Holding the connection open is the point: closing it would look like a cut-off
             // download, which has a different message. The 20 seconds bound the wait and lie well
             // past the 1-second silence limit.
             ex.wait_for_peer_close(20s);
         },
         1s, 60s, "下载更新失败：更新服务器已有 1 秒没有发送数据，下载已中止"},
        {"never answers", [](Exchange& ex) { ex.wait_for_peer_close(20s); }, 1s, 60s,
         "下载更新失败：更新服务器已有 1 秒没有发送数据，下载已中止"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A script takes over the whole exchange, so it is registered without a path and can send
        // partial or no responses, which the ordinary answers cannot.
        server_.answer(c.serve);
        auto chosen = options();
        // Both limits are shortened from the program's own so that the test ends within seconds;
        // the bridge test tries the real 30 seconds.
        chosen.download_silence_timeout = c.silence;
        chosen.download_timeout = c.total;
        const auto installed = Updater(chosen).download_and_install(offer(signature), [](const DownloadNotice&) {});
        ASSERT_FALSE(installed.has_value());
        EXPECT_EQ(installed.error(), c.message);
        EXPECT_EQ(read_file(executable_), installed_program);
        EXPECT_TRUE(strays().empty());
    }
}

// Root writes anywhere, so the refusal is tried as an unprivileged user in a child.
TEST_F(UpdaterTest, AnUnwritableProgramFolderIsRefusedBeforeAnyDownload) {
    serve_package(package_);
    const UpdateOffer signed_offer = offer(keys_.sign(package_, release_comment("1.5.0")));
    // Created before the fork, with the signature already made, so the child needs to do nothing
    // but the install after it has given up its rights.
    const Updater subject = updater();
    // Opens the folders from the install folder up to and including the temporary one, so that the
    // unprivileged child can pass through them. The loop stops below the temporary folder's
    // parent, whose mode is not this test's to change.
    for (auto folder = install_dir_; folder != folder.root_path(); folder = folder.parent_path()) {
        if (folder == dir_.path().parent_path()) break;
        ::chmod(folder.c_str(), 0755);
    }
    ::chmod(executable_.c_str(), 0755);
    // A failed expectation in the child would not reach this process, so the child sends its
    // result as text through the pipe and the parent does the comparing.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through `_exit` on each path, which skips the destructors and exit
    // handlers; otherwise its copy of the fixture would delete the temporary folder while the
    // parent still uses it.
    if (child == 0) {
        ::close(pipe_fds[0]);
        // The group goes first: once the user id is dropped, the process no longer has the right
        // to change its group. Exit code 2 tells the parent that the rights could not be dropped,
        // so the result would mean nothing.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        // When the test was started without root, the child owns the folder and has to take away
        // its own write permission. After a drop from root this call fails without harm, since the
        // folder belongs to root and mode 0755 already keeps others from writing.
        if (::geteuid() != 0) ::chmod(install_dir_.c_str(), 0555);
        const auto installed = subject.download_and_install(signed_offer, [](const DownloadNotice&) {});
        const std::string text = installed ? std::string("installed") : installed.error();
        (void)!::write(pipe_fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string text;
    char buffer[512];
    // Reading ends at 0, which comes only once every write end is closed; that is why the parent
    // closes its own copy before the loop. The pipe is emptied before `waitpid`, so the child
    // cannot block on a full one while the parent waits for it.
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(install_dir_.c_str(), 0755);
    // Checked before the text, because after a failed drop the text is empty and the comparison
    // would point to the wrong cause. The folder's mode has been restored by then, so an early
    // return here does not leave it read-only.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not drop its rights";
    EXPECT_EQ(text, "安装更新失败：无法写入程序所在的文件夹 " + install_dir_.string() +
                        "（Permission denied），无法安装更新");
    EXPECT_EQ(read_file(executable_), installed_program);
    EXPECT_TRUE(strays().empty());
    for (const std::string& path : server_.paths()) EXPECT_NE(path, "/package");
}

}  // namespace
}  // namespace zarvi::update
