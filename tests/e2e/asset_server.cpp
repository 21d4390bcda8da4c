// The browser tests' page server. It answers every GET on the loopback interface
// exactly as the shell's asset scheme answers the main window: from a frontend
// build embedded by the shell's own build step, through `serve_asset`, under the
// application's policy. The tests therefore load the same bytes, types and policy
// headers (with fresh nonces) that the shell would serve.
//
//   qm_e2e_asset_server app|fixture
//
// "app" serves the production build, "fixture" the test page of the browser
// tests. The first line of output names the address it listens on.

#include "common/uncompressed_replies.h"
#include "lib/context/build_app_context.h"
#include "platform/assets/serve_asset.h"

#include <cstdio>
#include <httplib.h>
#include <string_view>

namespace qm {

extern EmbeddedFrontendAssets const EMBEDDED_FRONTEND_ASSETS;
extern EmbeddedFrontendAssets const FIXTURE_FRONTEND_ASSETS;

namespace {

    int serve(EmbeddedFrontendAssets const& assets)
    {
        auto context = build_app_context(assets);
        httplib::Server server;
        server.set_pre_routing_handler([](httplib::Request const& request, httplib::Response&) {
            leave_reply_uncompressed(request);
            return httplib::Server::HandlerResponse::Unhandled;
        });
        server.Get(".*", [&](httplib::Request const& request, httplib::Response& response) {
            // The scheme sees the raw path; decoding it is part of the served logic.
            std::string_view target = request.target;
            auto served
                = serve_asset(context.assets, context.content_security_policy, target.substr(0, target.find('?')));
            if (!served) {
                response.status = 500;
                response.set_content(served.error(), "text/plain");
                return;
            }
            if (served->content_security_policy)
                response.set_header("Content-Security-Policy", *served->content_security_policy);
            response.set_content(std::move(served->body), served->mime_type);
        });

        int port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0) {
            std::fprintf(stderr, "Unable to listen on 127.0.0.1\n");
            return 1;
        }
        std::printf("qm_e2e_asset_server listening on http://127.0.0.1:%d\n", port);
        std::fflush(stdout);
        return server.listen_after_bind() ? 0 : 1;
    }

}

}

int main(int argc, char** argv)
{
    std::string_view set = argc == 2 ? argv[1] : "";
    if (set == "app")
        return qm::serve(qm::EMBEDDED_FRONTEND_ASSETS);
    if (set == "fixture")
        return qm::serve(qm::FIXTURE_FRONTEND_ASSETS);
    std::fprintf(stderr, "usage: qm_e2e_asset_server app|fixture\n");
    return 2;
}
