// Round trips of the page-to-controller bridge in the loopback browser host, measured in the
// page with performance.now(): median and 99th percentile of 1000 calls of a cheap method
// (overlay_get_state) and of the full state query (get_state).
//
// Run by hand:  QUORIX_PROGRAM=build/release/app/quorix node bench/gui/bridge_roundtrip.mjs
// or:           cmake --build --preset release --target bench_gui_bridge
// (playwright-core must be installed: scripts/install-gui-test-deps.sh)
import {launchBrowser, openPanel, startProgram} from '../../tests/gui/harness.mjs';

const CALLS = Number(process.env.QUORIX_BENCH_CALLS || 1000);

const program = await startProgram();
const browser = await launchBrowser();
try {
  const page = await openPanel(browser, program, {observeCalls: false});
  for (const method of ['overlay_get_state', 'get_state']) {
    const times = await page.evaluate(
        async ([m, n]) => {
          for (let i = 0; i < 20; i++) await window.quorix.api[m]();  // warm-up
          const out = [];
          for (let i = 0; i < n; i++) {
            const t0 = performance.now();
            await window.quorix.api[m]();
            out.push(performance.now() - t0);
          }
          return out;
        },
        [method, CALLS],
    );
    times.sort((a, b) => a - b);
    const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
    console.log(`${method}: ${CALLS} calls, median ${at(0.5).toFixed(3)} ms, p99 ${
        at(0.99).toFixed(3)} ms, max ${times[times.length - 1].toFixed(3)} ms`);
  }
} finally {
  await browser.close();
  await program.stop();
}
