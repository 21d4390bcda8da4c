// The fake model provider as a program, for the browser tests: it announces its address on the
// first line of its output and serves until it is ended.
#include "fake_model_provider.h"

#include <cstdio>

int main(int argc, char** argv)
{
    httplib::Server server;
    qm::test::add_fake_provider_routes(server, argc > 1 ? argv[1] : qm::test::FAKE_PROVIDER_KEY);
    auto port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "fake model provider: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("fake model provider listening on http://127.0.0.1:%d\n", port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
