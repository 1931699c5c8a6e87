// What the stand-in browser must have seen, on Linux and under Wine alike.
import assert from "node:assert/strict";

export function checkStandinReport(report) {
  assert.equal(report.error, undefined, report.error);
  assert.equal(report.args.length, 1);
  assert.match(report.args[0], /^--app=http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}$/);
  assert.equal(report.load.status, 303);
  assert.equal(report.load.location, "/");
  assert.match(report.load.cookie, /^velquist-token-\d+=[0-9a-f]{64}; Path=\/; HttpOnly; SameSite=Strict$/);
  assert.equal(report.appInfo.status, 200);
  assert.equal(report.appInfo.body.window, "app");
  assert.equal(report.withoutCookie.status, 401);
  assert.deepEqual(report.beats, [200, 200, 200]);
}
