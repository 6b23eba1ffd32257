/*
 * Pins how a model folder is found, listed and verified, mostly against folders built in temporary
 * directories. Verification goes in stages: the network is hashed, the manifest is read, and the
 * digests are compared. The identity is filled in along the way, so a failure leaves behind what
 * was learned before it, and the failure table checks the identity together with the error text.
 * Separate tests cover the capped file reads and the parsing of label names.
 */
#include "model/model_files.hpp"

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/file_bytes.hpp"
#include "model/labels_file.hpp"
#include "model/sha256_file.hpp"
#include "support/model_folders.hpp"
#include "support/temp_dir.hpp"

namespace corvane::model {
namespace {

namespace fs = std::filesystem;

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Truncates, so a manifest already in the folder is replaced whole. The ASSERT ends this helper
// alone: after a failed write the calling test is marked as failed but goes on running.
void write_file(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good()) << path;
}

TEST(LocateModelDir, FirstRuleThatAppliesGivesTheFolder) {
    struct Case {
        std::string name;
        ModelDirSources sources;
        std::string expected;  // the folder, or the error text
        bool found;
    };
    // The variable comes first, then the recorded folder, then the executable's folder. A variable
    // naming a folder that does not exist is still returned, while an empty one falls through to
    // the next source. The last source gets a subfolder appended: /opt/app gives
    // /opt/app/model-runtime.
    const std::vector<Case> cases = {
        {"variable as given, not checked",
         {"/no/such/place", "/recorded", "/opt/app"},
         "/no/such/place",
         true},
        {"empty variable counts as unset", {"", "/recorded", "/opt/app"}, "/recorded", true},
        {"recorded folder", {std::nullopt, "/recorded", "/opt/app"}, "/recorded", true},
        {"beside the executable, existing or not",
         {std::nullopt, std::nullopt, "/opt/app"},
         "/opt/app/model-runtime",
         true},
        {"nothing to go by",
         {std::nullopt, std::nullopt, std::nullopt},
         "no model directory",
         false},
    };
    for (const Case& c : cases) {
        auto dir = locate_model_dir(c.sources);
        ASSERT_EQ(dir.has_value(), c.found) << c.name;
        EXPECT_EQ(dir ? dir->string() : dir.error(), c.expected) << c.name;
    }
}

TEST(ModelInventory, SizesEveryFileAndTrimsTheRuntimeVersion) {
    test::TempDir dir;
    const fs::path folder = test::make_model_folder(dir, {});
    // Trimming has to know Unicode white space: the three UTF-8 bytes at the front must go as well
    // as the ASCII space, CR and LF.
    dir.write("model-runtime/ONNXRUNTIME_VERSION", "\xe3\x80\x80 1.30.0\r\n");  // U+3000 first
    const ModelInventory inventory = take_model_inventory(folder);
    ASSERT_EQ(inventory.files.size(), 5u);
    for (std::string_view name : model_folder_files) {
        // Symbolic links are followed: the runtime's entry is the library's own size.
        EXPECT_EQ(inventory.files.at(std::string(name)), fs::file_size(folder / name)) << name;
    }
    EXPECT_EQ(inventory.runtime_version, "1.30.0");
}

TEST(ModelInventory, MissingFilesAndBadVersionTextAreNull) {
    test::TempDir dir;
    // An absent folder still yields the five entries, each with a null size, so callers can look
    // up a name without first asking whether the folder exists.
    const ModelInventory nowhere = take_model_inventory(dir.path() / "does-not-exist");
    ASSERT_EQ(nowhere.files.size(), 5u);
    for (const auto& [name, size] : nowhere.files.items()) {
        EXPECT_TRUE(size.is_null()) << name;
    }
    EXPECT_FALSE(nowhere.runtime_version.has_value());

    // The byte 0xff cannot occur in UTF-8, so there is no version, yet the file still has its size
    // of 5: the four bytes of 1.30 and the bad one.
    dir.write("bad/ONNXRUNTIME_VERSION", "1.30\xff");
    EXPECT_FALSE(take_model_inventory(dir.path() / "bad").runtime_version.has_value());
    EXPECT_EQ(take_model_inventory(dir.path() / "bad").files.at("ONNXRUNTIME_VERSION"), 5u);
}

TEST(Sha256File, DigestsTheWholeStream) {
    test::TempDir dir;
    struct Case {
        std::string bytes;
        std::string digest;
    };
    const std::vector<Case> cases = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        // Many read chunks.
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        auto digest = sha256_file(dir.write("file", c.bytes));
        ASSERT_TRUE(digest.has_value());
        EXPECT_EQ(*digest, c.digest);
    }
    EXPECT_EQ(sha256_file(dir / "missing").error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(sha256_file(dir.path()).error(), std::errc::is_a_directory);
}

TEST(ModelFileReads, OnlyRegularFilesUpToTheSizeCap) {
    test::TempDir dir;
    // Nothing writes to this FIFO, so a plain blocking open for reading would wait forever; the
    // refusal has to come without waiting.
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = dir / "zero";
    // /dev/zero never reports an end, so reading until the end would not finish. It is reached
    // through a link, which shows that the link's target is what gets judged.
    fs::create_symlink("/dev/zero", zero);
    // Sparse: the size is there without the bytes.
    const fs::path over = dir.write("over", "");
    fs::resize_file(over, max_model_file_size + 1);
    const std::pair<fs::path, std::string> cases[] = {
        {zero, "not a regular file"},
        {fifo, "not a regular file"},
        {over, "larger than 512 MiB"},
    };
    for (const auto& [path, text] : cases) {
        auto digest = sha256_file(path);
        ASSERT_FALSE(digest.has_value()) << path;
        EXPECT_EQ(error_text(digest.error()), text) << path;
        auto bytes = read_file_bytes(path);
        ASSERT_FALSE(bytes.has_value()) << path;
        EXPECT_EQ(error_text(bytes.error()), text) << path;
    }
}

class VerifyModelFiles : public ::testing::Test {
protected:
    // Raises the counter before each folder, giving model-1, model-2 and so on, so a table test
    // can damage one folder without touching the next case's. GoogleTest builds a new fixture for
    // each test, so the numbering starts afresh there.
    fs::path folder(test::ManifestKind manifest = test::ManifestKind::matching) {
        test::ModelFolderSpec spec;
        spec.manifest = manifest;
        return test::make_model_folder(dir_, spec, "model-" + std::to_string(++folders_));
    }

    test::TempDir dir_;
    int folders_ = 0;
};

TEST_F(VerifyModelFiles, MatchingManifestGivesIdAndVersion) {
    const fs::path model = folder();
    ModelIdentity identity;
    auto verified = verify_model_files(model, identity);
    ASSERT_TRUE(verified.has_value()) << verified.error();
    // The id is the first 12 hex digits of the network's SHA-256, so it follows the file's content
    // and not its name or version.
    EXPECT_EQ(identity.model_id, sha256_file(model / "model.onnx")->substr(0, 12));
    EXPECT_EQ(identity.version, "1.0");
}

TEST_F(VerifyModelFiles, NoManifestRunsUnverified) {
    const fs::path model = folder(test::ManifestKind::none);
    fs::remove(model / "model.labels.json");  // not looked at without a manifest
    ModelIdentity identity;
    ASSERT_TRUE(verify_model_files(model, identity).has_value());
    // The network is still hashed, which gives the id; the version comes from the manifest and so
    // stays unset.
    EXPECT_EQ(identity.model_id->size(), 12u);
    EXPECT_FALSE(identity.version.has_value());
}

TEST_F(VerifyModelFiles, FailuresGiveTheStagesTexts) {
    // The mark {} in an error stands for the case's folder, whose path is not known until the loop
    // below has made it.
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> change;
        std::string error;  // the whole text, or its start when `prefix`
        bool prefix = false;
        bool knows_version = false;
    };
    const auto write = [](const fs::path& path, std::string_view text) { write_file(path, text); };
    const std::vector<Case> cases = {
        {"network missing", [](const fs::path& m) { fs::remove(m / "model.onnx"); },
         "model file missing: {}/model.onnx: No such file or directory"},
        {"network is a folder",
         [](const fs::path& m) {
             fs::remove(m / "model.onnx");
             fs::create_directory(m / "model.onnx");
         },
         "model file unreadable: {}/model.onnx: Is a directory"},
        {"network links to an endless device",
         [](const fs::path& m) {
             fs::remove(m / "model.onnx");
             fs::create_symlink("/dev/zero", m / "model.onnx");
         },
         "model file unreadable: {}/model.onnx: not a regular file"},
        {"network is a FIFO",
         [](const fs::path& m) {
             fs::remove(m / "model.onnx");
             ASSERT_EQ(::mkfifo((m / "model.onnx").c_str(), 0600), 0);
         },
         "model file unreadable: {}/model.onnx: not a regular file"},
        {"manifest links to an endless device",
         [](const fs::path& m) {
             fs::remove(m / "model.json");
             fs::create_symlink("/dev/zero", m / "model.json");
         },
         "model.json is unreadable: not a regular file"},
        {"manifest is a folder",
         [](const fs::path& m) {
             fs::remove(m / "model.json");
             fs::create_directory(m / "model.json");
         },
         "model.json is unreadable: Is a directory"},
        {"manifest is not JSON", [&](const fs::path& m) { write(m / "model.json", "{"); },
         "model.json is unreadable: EOF while parsing", true},
        {"field missing",
         [&](const fs::path& m) {
             // The value x is no digest, but the missing field is what gets reported, because the
             // whole manifest is parsed before anything is compared.
             write(m / "model.json", R"({"version":"1.0","model_sha256":"x"})");
         },
         "model.json is unreadable: missing field `labels_sha256` at line 1", true},
        {"field not a string",
         [&](const fs::path& m) {
             write(m / "model.json", R"({"version":1,"model_sha256":"x","labels_sha256":"y"})");
         },
         "model.json is unreadable: invalid type: integer `1`, expected a string at line 1", true},
        {"field given twice",
         [&](const fs::path& m) {
             // A repeated key is refused; neither the first nor the last value is picked.
             write(m / "model.json",
                   R"({"version":"1","version":"2","model_sha256":"x","labels_sha256":"y"})");
         },
         "model.json is unreadable: duplicate field `version` at line 1", true},
        {"upper-case digest", [](const fs::path&) {},  // made by make_model_folder below
         "model.onnx does not match detector v1.0", false, true},
        {"labels changed after the manifest",
         [&](const fs::path& m) {
             // This is still a well-formed labels file with the expected input size, so nothing
             // but its digest can give the change away.
             write(m / "model.labels.json",
                   R"({"labels":{"0":"moving_gem","1":"gem"},"input_h":1024,"input_w":512})");
         },
         "model.labels.json does not match detector v1.0", false, true},
        {"labels missing with a manifest",
         [](const fs::path& m) { fs::remove(m / "model.labels.json"); },
         "model file missing: {}/model.labels.json: No such file or directory", false, true},
    };
    for (const Case& c : cases) {
        // The upper-case digest is set up when the folder is made and not by change, so the
        // manifest kind is picked by the case's name. Renaming that case would give it a matching
        // manifest and no failure to find.
        const fs::path model =
            folder(c.name == "upper-case digest" ? test::ManifestKind::upper_case_digest
                                                 : test::ManifestKind::matching);
        c.change(model);
        ModelIdentity identity;
        auto verified = verify_model_files(model, identity);
        ASSERT_FALSE(verified.has_value()) << c.name;
        std::string expected = c.error;
        if (const auto at = expected.find("{}"); at != std::string::npos) {
            expected.replace(at, 2, model.string());
        }
        // The prefix cases leave the end of the text open, where the parser adds details such as
        // the position.
        if (c.prefix) {
            EXPECT_TRUE(starts_with(verified.error(), expected))
                << c.name << ": " << verified.error();
        } else {
            EXPECT_EQ(verified.error(), expected) << c.name;
        }
        // The case names carry meaning: those starting with "network" fail before a hash is made,
        // so no id is set. In the others the hash comes first and the id survives the later
        // failure.
        EXPECT_EQ(identity.model_id.has_value(), c.name.rfind("network", 0) != 0) << c.name;
        // The version is known once the manifest has been parsed, so a digest mismatch or a
        // missing labels file keeps it, while an unreadable manifest does not.
        EXPECT_EQ(identity.version.has_value(), c.knows_version) << c.name;
    }
}

TEST_F(VerifyModelFiles, ManifestMayBeAnArrayOfTheThreeStrings) {
    const fs::path model = folder();
    // The array has no field names, so position decides: version, then network digest, then labels
    // digest. Swapping the two digests would make verification fail.
    const std::string text = "[\"2.1\", \"" + *sha256_file(model / "model.onnx") + "\", \"" +
                             *sha256_file(model / "model.labels.json") + "\"]";
    write_file(model / "model.json", text);
    ModelIdentity identity;
    ASSERT_TRUE(verify_model_files(model, identity).has_value());
    EXPECT_EQ(identity.version, "2.1");
}

TEST_F(VerifyModelFiles, FolderThatDoesNotExistMissesTheNetwork) {
    ModelIdentity identity;
    // The folder itself is not reported: the network is the first file looked for, so its
    // missing-file text comes back.
    auto verified = verify_model_files(dir_ / "nowhere", identity);
    ASSERT_FALSE(verified.has_value());
    EXPECT_TRUE(starts_with(verified.error(), "model file missing: ")) << verified.error();
}

TEST(ParseLabels, ReadsNamesByIndexAndChecksTheInputSize) {
    const std::string size = R"("input_h":1024,"input_w":512)";
    struct Case {
        std::string text;
        std::vector<std::string> labels;  // when `error` is empty
        std::string error;
    };
    // An id may have one plus and leading zeros, and must be below the number of entries, so with
    // two entries 2 is out of range. In the third case 01 and 1 both mean index 1; the later one
    // wins and index 0 keeps an empty name. 18446744073709551616 is 2^64, one more than 64 bits
    // hold. The id is checked before the name's type and before the size. Sizes have to be JSON
    // integers, so 1024.0 and "1024" are refused.
    const std::vector<Case> cases = {
        {R"({"labels":{"1":"b","0":"a"},)" + size + "}", {"a", "b"}, ""},
        {R"({"labels":{"0":"a","+1":"b"},)" + size + "}", {"a", "b"}, ""},
        {R"({"labels":{"01":"a","1":"b"},)" + size + "}", {"", "b"}, ""},
        {R"({"labels":{},)" + size + "}", {}, ""},
        {R"({"labels":{"0":"a"},"input_h":1024,"input_w":512,"extra":[1]})", {"a"}, ""},
        {"[]", {}, "labels missing"},
        {R"({"input_h":1024})", {}, "labels missing"},
        {R"({"labels":["a"],)" + size + "}", {}, "labels missing"},
        {R"({"labels":{"x":"a"},)" + size + "}", {}, "bad label id x"},
        {R"({"labels":{"":"a"},)" + size + "}", {}, "bad label id "},
        {R"({"labels":{"+":"a"},)" + size + "}", {}, "bad label id +"},
        {R"({"labels":{"++0":"a"},)" + size + "}", {}, "bad label id ++0"},
        {R"({"labels":{"-0":"a"},)" + size + "}", {}, "bad label id -0"},
        {R"({"labels":{"18446744073709551616":"a"},)" + size + "}",
         {},
         "bad label id 18446744073709551616"},
        {R"({"labels":{"0":"a","2":"c"},)" + size + "}", {}, "label id 2 out of range"},
        // Keys go in text order: "10" comes before "2".
        {R"({"labels":{"2":"a","10":"b"},)" + size + "}", {}, "label id 10 out of range"},
        {R"({"labels":{"0":7},)" + size + "}", {}, "label is not a string"},
        {R"({"labels":{"x":7},"input_h":1})", {}, "bad label id x"},
        {R"({"labels":{"0":"a"},"input_h":1024.0,"input_w":512})",
         {},
         "model input size differs from the preprocessing"},
        {R"({"labels":{"0":"a"},"input_h":1024,"input_w":-512})",
         {},
         "model input size differs from the preprocessing"},
        {R"({"labels":{"0":"a"},"input_h":"1024","input_w":512})",
         {},
         "model input size differs from the preprocessing"},
        {R"({"labels":{"0":"a"},"input_h":1024})",
         {},
         "model input size differs from the preprocessing"},
        {R"({"labels":{"0":"a"},"input_h":512,"input_w":1024})",
         {},
         "model input size differs from the preprocessing"},
    };
    for (const Case& c : cases) {
        auto labels = parse_labels(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(labels.has_value()) << c.text << ": " << labels.error();
            EXPECT_EQ(*labels, c.labels) << c.text;
        } else {
            ASSERT_FALSE(labels.has_value()) << c.text;
            EXPECT_EQ(labels.error(), c.error) << c.text;
        }
    }
    auto not_json = parse_labels("{\"labels\":");
    ASSERT_FALSE(not_json.has_value());
    // The parser's wording is left open; what must be there is the position.
    EXPECT_NE(not_json.error().find(" at line 1 column"), std::string::npos) << not_json.error();
}

TEST(ReadLabelsFile, GivesTheReadErrorsText) {
    test::TempDir dir;
    // No model folder has been made yet, so the labels file is absent and the bare system text
    // comes back, without a path.
    EXPECT_EQ(read_labels_file(dir.path()).error(), "No such file or directory");
    const fs::path model = test::make_model_folder(dir, {});
    // Order counts here: a name's place in the list is its id in the file.
    EXPECT_EQ(read_labels_file(model).value(),
              (std::vector<std::string>{"moving_gem", "claim_button"}));
}

}  // namespace
}  // namespace corvane::model
