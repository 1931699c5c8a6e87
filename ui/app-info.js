// Shows the version the backend reports; the packaged text stays on any failure.
const target = document.getElementById("version");
fetch("/api/app-info")
  .then((response) => (response.ok ? response.json() : null))
  .then((info) => {
    if (info && typeof info.version === "string") target.textContent = info.version;
  })
  .catch(() => {});
