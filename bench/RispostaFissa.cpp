// The bare program beside orvanto-mcp in OrvantoMcpBench: reads one line,
// writes a fixed reply.

#include <unistd.h>

#include <cstring>

int main() {
    char c;
    while (::read(0, &c, 1) == 1 && c != '\n') {
    }
    const char risposta[] = "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n";
    return ::write(1, risposta, std::strlen(risposta)) > 0 ? 0 : 1;
}
