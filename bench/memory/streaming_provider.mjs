// The benchmarks' provider on 127.0.0.1: answers every request with a stream of `pieces`
// pieces `pieceMs` apart, each naming the request, so that every history row and every
// shown text differs. Counts the requests it took and the answers it finished.
import { deltaEvent, startLoopbackServer } from "../../tests/e2e/lib/loopback.mjs";
import { sleep } from "../../tests/e2e/lib/harness.mjs";

export async function startStreamingProvider(pieces, pieceMs) {
  const provider = { requests: 0, finished: 0 };
  const listening = await startLoopbackServer(async (request, response) => {
    provider.requests += 1;
    const number = provider.requests;
    response.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-store" });
    response.flushHeaders();
    for (let i = 0; i < pieces; i += 1) {
      response.write(deltaEvent(`Satz ${number}, Teil ${i}: die Übersetzung fließt herein. `));
      await sleep(pieceMs);
    }
    response.end("data: [DONE]\n\n");
    provider.finished += 1;
  });
  return Object.assign(provider, listening);
}
