// The frame around the views: navigation rail and drawer, view switching,
// the loading overlay, window buttons and the
// hidden Bus Activity entry.

import { invokeCommand } from "../core/request.js";
import { runtime } from "../core/runtime.js";
import { byId } from "./dom.js";

const VIEW_FOR_NAV = {
  dashboard: "dashboardView",
  live: "liveDataView",
  dtcs: "diagnosticsView",
  recordings: "recordingsView",
  logging: "busActivityView",
  help: "helpView",
  about: "aboutView",
};

const BUS_ACTIVITY_UNLOCK_CLICKS = 7;

// ---- loading overlay -------------------------------------------------------

let pageLoadingCount = 0;

export function setPageLoading(on, text = "Loading...") {
  const overlay = byId("pageLoadingOverlay");
  if (on) {
    pageLoadingCount += 1;
    byId("pageLoadingText").textContent = text || "Loading...";
  } else {
    pageLoadingCount = Math.max(0, pageLoadingCount - 1);
  }
  const visible = pageLoadingCount > 0;
  overlay.hidden = !visible;
  byId("workspace").classList.toggle("is-loading", visible);
}

export function clearPageLoading() {
  pageLoadingCount = 0;
  byId("pageLoadingOverlay").hidden = true;
  byId("workspace").classList.remove("is-loading");
}

// ---- Bus Activity lock -----------------------------------------------------

let busActivityUnlocked = false;
let busActivityClicks = 0;

function busActivityEntry() {
  return document.querySelector('[data-nav="logging"]');
}

export function lockBusActivity() {
  busActivityUnlocked = false;
  busActivityClicks = 0;
  const entry = busActivityEntry();
  entry.hidden = true;
  entry.setAttribute("aria-hidden", "true");
  entry.setAttribute("tabindex", "-1");
  entry.classList.remove("active");
  document.body.classList.remove("bus-activity-unlocked");
}

export function registerBusActivityUnlockClick() {
  if (busActivityUnlocked) return;
  busActivityClicks += 1;
  if (busActivityClicks < BUS_ACTIVITY_UNLOCK_CLICKS) return;
  busActivityUnlocked = true;
  const entry = busActivityEntry();
  entry.hidden = false;
  entry.removeAttribute("aria-hidden");
  entry.removeAttribute("tabindex");
  document.body.classList.add("bus-activity-unlocked");
}

export function isBusActivityLocked() {
  return !busActivityUnlocked;
}

// ---- views -------------------------------------------------------------------

export function showView(name) {
  if (name === "logging" && !busActivityUnlocked) return false;
  for (const id of Object.values(VIEW_FOR_NAV)) byId(id).classList.add("is-hidden");
  byId("settingsPanel").classList.add("collapsed");
  if (name === "settings") byId("settingsPanel").classList.remove("collapsed");
  else if (VIEW_FOR_NAV[name]) byId(VIEW_FOR_NAV[name]).classList.remove("is-hidden");
  return true;
}

export function markActiveNav(name) {
  for (const entry of document.querySelectorAll("[data-nav]")) {
    const active = entry.dataset.nav === name;
    entry.classList.toggle("active", active);
    if (active) entry.setAttribute("aria-current", "page");
    else entry.removeAttribute("aria-current");
  }
}

// ---- narrow layouts and the Android launcher -----------------------------

function menuButtonLabel(open) {
  if (runtime.android) return "Open app home";
  return open ? "Close navigation menu" : "Open navigation menu";
}

export function setMobileMenu(open) {
  document.body.classList.toggle("mobile-menu-open", open);
  const button = byId("mobileMenuButton");
  button.setAttribute("aria-expanded", open ? "true" : "false");
  button.setAttribute("aria-label", menuButtonLabel(open));
}

export function closeMobileMenu() {
  setMobileMenu(false);
}

function isContentScreen(historyState) {
  return historyState?.velquistScreen === "content";
}

export function enterContentScreen() {
  if (!runtime.android) return;
  if (isContentScreen(history.state)) history.replaceState({ velquistScreen: "content" }, "");
  else history.pushState({ velquistScreen: "content" }, "");
}

export function startAndroidHome() {
  if (!runtime.android) return;
  document.body.classList.add("android-runtime");
  history.replaceState({ velquistScreen: "home" }, "");
  setMobileMenu(true);
}

function onMenuButton() {
  if (runtime.android) {
    if (isContentScreen(history.state)) history.back();
    else setMobileMenu(true);
    return;
  }
  setMobileMenu(!document.body.classList.contains("mobile-menu-open"));
}

// ---- wiring --------------------------------------------------------------------

function windowCommand(command) {
  if (!runtime.desktop) return;
  invokeCommand(command).catch(() => {});
}

export function wireShell({ onNavigate }) {
  for (const entry of document.querySelectorAll("[data-nav]")) {
    entry.addEventListener("click", () => onNavigate(entry.dataset.nav));
  }
  byId("mobileMenuButton").addEventListener("click", onMenuButton);
  byId("mobileMenuScrim").addEventListener("click", closeMobileMenu);
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && document.body.classList.contains("mobile-menu-open")) closeMobileMenu();
  });
  window.addEventListener("popstate", (event) => {
    if (runtime.android) setMobileMenu(!isContentScreen(event.state));
  });
  byId("windowMinimizeButton").addEventListener("click", () => windowCommand("window_minimize"));
  byId("windowMaximizeButton").addEventListener("click", () => windowCommand("window_toggle_maximize"));
  byId("windowCloseButton").addEventListener("click", () => windowCommand("window_close"));
  byId("aboutView").addEventListener("click", () => {
    if (!byId("aboutView").classList.contains("is-hidden")) registerBusActivityUnlockClick();
  });
}
