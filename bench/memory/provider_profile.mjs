// The benchmarks' provider on 127.0.0.1, created through the main page's own command in a
// session under WebDriver whose current window is the main one.
import { inPage } from "../../tests/e2e/lib/harness.mjs";

export async function createLoopbackProvider(driver, id, port) {
  const update = {
    id,
    active: true,
    model: "bench-model",
    base_url: `http://127.0.0.1:${port}/v1/chat/completions`,
    secret_change: { action: "unchanged" },
  };
  const created = await inPage(driver, `(update, done) => {
    window.__ZARVI_IPC__.invoke("create_provider_profile", { update }).then(() => done(true), (e) => done(String(e)));
  }`, update);
  if (created !== true) throw new Error(`cannot create the provider: ${created}`);
}
