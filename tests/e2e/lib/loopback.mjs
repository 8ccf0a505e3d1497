// HTTP servers on 127.0.0.1 for the suites: a provider, an update server.
import { createServer } from "node:http";

// Listens on 127.0.0.1 (an ephemeral port unless one is given) and hands each request to
// `handle(request, response, body)` once its whole body has arrived. Resolves to
// { server, port }.
export async function startLoopbackServer(handle, port = 0) {
  const server = createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => handle(request, response, body));
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", resolve);
  });
  return { server, port: server.address().port };
}

// One server-sent event of an OpenAI-compatible stream carrying a piece of content.
export function deltaEvent(content) {
  return `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n\n`;
}
