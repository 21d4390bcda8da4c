// The production frontend in the real window fetches its modules of first use under the policy: the dialog
// module at the first folder chooser, the PDF module and its worker at the first PDF preview; and the
// conversation's answer is parsed by the markdown worker.

#include "frontend_smoke.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <regex>

namespace qm {
namespace {

    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;

    /// A one-page PDF that fills a rectangle, with a correct cross-reference table.
    std::string one_page_pdf()
    {
        std::string drawing = "0.9 0.3 0.2 rg 20 20 260 160 re f";
        std::vector<std::string> objects { "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R >>",
            "<< /Length " + std::to_string(drawing.size()) + " >>\nstream\n" + drawing + "\nendstream" };
        std::string text = "%PDF-1.4\n";
        std::string table = "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
        for (std::size_t i = 0; i < objects.size(); ++i) {
            table += fmt::format("{:010} 00000 n \n", text.size());
            text += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
        }
        auto start = text.size();
        return text + table
            + fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, start);
    }

    std::vector<std::string> texts(Json const& list)
    {
        std::vector<std::string> result;
        for (auto const& item : list)
            result.push_back(item.is_string() ? item.get<std::string>() : item.dump());
        return result;
    }

    bool any_matches(std::vector<std::string> const& paths, std::string const& pattern)
    {
        return std::ranges::any_of(
            paths, [&](auto const& path) { return std::regex_match(path, std::regex(pattern)); });
    }

    TEST(LazyModulesSmoke, ChooserAndPdfPreviewFetchTheirModulesUnderThePolicy)
    {
        test::TempDir home;
        test::SmokeRuntime runtime(home / "runtime-data");
        auto seeded = test::seed_conversation(runtime, home / "Atlas");
        ASSERT_FALSE(seeded.conversation_id.empty());
        auto const& conversation_id = seeded.conversation_id;
        auto pdf = runtime.upload(
            "/conversations/" + conversation_id + "/attachments/files", "page.pdf", "application/pdf", one_page_pdf());
        runtime.post("/conversations/" + conversation_id + "/messages",
            { { "content", "The plan" }, { "capability_refs", Json::array() },
                { "attachment_ids", Json::array({ pdf.value("id", "") }) } });

        // The chooser keeps its settings in memory: the display has no session bus to store them.
        test::ReportListener listener;
        auto page = test::start_frontend_page(
            "lazy_modules", home.path(), seeded, listener, { { "GSETTINGS_BACKEND", "memory" } });
        ASSERT_TRUE(page.started());
        EXPECT_TRUE(test::poll_until(Clock::now() + 90s, [&] {
            return test::command_output(
                       std::string("xprop -name '") + test::PROJECT_CHOOSER_TITLE + "' WM_TRANSIENT_FOR 2>/dev/null")
                       .find("window id")
                != std::string::npos;
        })) << "the folder chooser did not open";
        EXPECT_EQ(test::command_output(std::string("/usr/bin/python3 " QM_SMOKE_SOURCE_DIR "/close_window.py '")
                      + test::PROJECT_CHOOSER_TITLE + "' && echo closed"),
            "closed\n");

        auto report = test::closing_report(page, listener);
        ASSERT_FALSE(report.contains("failure")) << report.dump(2);

        EXPECT_EQ(texts(report["atStart"]), std::vector<std::string> {}) << report.dump(2);
        auto after_chooser = texts(report["afterChooser"]);
        ASSERT_EQ(after_chooser.size(), 1u) << report.dump(2);
        EXPECT_TRUE(std::regex_match(after_chooser[0], std::regex("/assets/dist-js-[A-Za-z0-9_-]{8}\\.js")));

        EXPECT_EQ(report["pdfFailure"], nullptr) << report.dump(2);
        EXPECT_EQ(report["pagePosition"], "1 / 1");
        auto after_preview = texts(report["afterPreview"]);
        EXPECT_TRUE(any_matches(after_preview, "/assets/MobilePdfPreview-[A-Za-z0-9_-]{8}\\.js")) << report.dump(2);
        // Each worker runs as a module worker of its own, which answered: no stand-in on the page. The PDF
        // preview's answered the library; the markdown worker parsed the answer, shown as markdown.
        auto workers_at = [&](std::string const& pattern) {
            std::vector<Json> found;
            for (auto const& worker : report["workers"])
                if (std::regex_match(worker.value("path", ""), std::regex(pattern)))
                    found.push_back(worker);
            return found;
        };
        auto pdf_workers = workers_at("/assets/pdf\\.worker-[A-Za-z0-9_-]{8}\\.mjs");
        auto markdown_workers = workers_at("/assets/markdownWorker-[A-Za-z0-9_-]{8}\\.js");
        EXPECT_EQ(report["workers"].size(), pdf_workers.size() + markdown_workers.size()) << report.dump(2);
        ASSERT_EQ(pdf_workers.size(), 1u) << report.dump(2);
        ASSERT_GE(markdown_workers.size(), 1u) << report.dump(2);
        for (auto const& worker : { pdf_workers[0], markdown_workers[0] }) {
            EXPECT_EQ(worker["type"], "module") << worker.dump();
            EXPECT_GT(worker.value("messages", 0), 0) << worker.dump();
            EXPECT_EQ(worker["errors"], 0) << worker.dump();
        }
        EXPECT_EQ(report["answer"], (Json { { "strong", "Scripted answer." }, { "plain", false } })) << report.dump(2);

        EXPECT_EQ(texts(report["violations"]), std::vector<std::string> {});
    }

}
}
