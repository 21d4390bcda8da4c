// Voice input of the production frontend in the real window, on the engine's mock microphone: holding the
// voice button records through the shell's grant to the application's own page, the recording goes to the
// runtime's transcription, and its text lands in the draft; a preview page of another origin asking for the
// microphone is refused.

#include "frontend_smoke.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <regex>

namespace qm {
namespace {

    TEST(VoiceSmoke, HeldButtonRecordsTheMockMicrophoneAndTheTranscriptionLandsInTheDraft)
    {
        test::TempDir home;
        test::SmokeRuntime runtime(home / "runtime-data");
        auto seeded = test::seed_conversation(runtime, home / "Atlas");
        ASSERT_FALSE(seeded.conversation_id.empty());

        test::ReportListener listener(
            [](httplib::Server& server) { server.set_mount_point("/", QM_SMOKE_SOURCE_DIR "/preview_site"); });
        auto page = test::start_frontend_page("voice", home.path(), seeded, listener, { { "LANGUAGE", "en_US" } });
        ASSERT_TRUE(page.started());
        auto report = test::closing_report(page, listener);
        ASSERT_FALSE(report.contains("failure")) << report.dump(2);

        EXPECT_FALSE(report["recorderTypes"].empty())
            << "the engine records none of the page's formats: GStreamer's transcoding bin or its AAC encoder "
               "(gstreamer1.0-plugins-bad) is missing";
        EXPECT_EQ(report["atRest"], "Hold to record");
        EXPECT_EQ(report["whileHeld"], "Recording; release to transcribe") << report.dump(2);
        EXPECT_EQ(report["errorLine"], nullptr) << report.dump(2);

        // One recording of one of the page's formats, sent once, and its transcription in the draft.
        ASSERT_EQ(report["uploads"].size(), 1u) << report.dump(2);
        auto const& upload = report["uploads"][0];
        std::smatch name;
        std::string const uploaded_name = upload.value("name", "");
        ASSERT_TRUE(std::regex_match(uploaded_name, name, std::regex(R"(voice-\d+\.(m4a|aac|weba))"))) << upload.dump();
        std::string const type = upload.value("type", "");
        auto const expected_type = name[1] == "m4a" ? "audio/mp4" : name[1] == "aac" ? "audio/aac" : "audio/webm";
        EXPECT_TRUE(type.starts_with(expected_type)) << upload.dump();
        // A second of sound is far more than a container's bare headers.
        EXPECT_GT(upload.value("size", 0), 2000) << upload.dump();
        EXPECT_EQ(upload["status"], 200);
        EXPECT_EQ(report["draft"],
            "(Scripted transcription of a " + std::to_string(upload.value("size", 0)) + "-byte recording.)");
        EXPECT_EQ(report["afterwards"], "Hold to record");

        EXPECT_EQ(report["previewAnswer"], "microphone: NotAllowedError");
        EXPECT_EQ(report["violations"], Json::array()) << report.dump(2);
    }

}
}
