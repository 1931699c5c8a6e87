// Sizes a canvas to its container with a backing store at the device's
// pixel ratio, and returns a context that draws in CSS pixels.

export function fitCanvas(canvas, { minWidth, minHeight, fallbackWidth, fallbackHeight }) {
  const container = canvas.parentElement;
  const width = Math.max(minWidth, Math.floor(container?.clientWidth || fallbackWidth));
  const height = Math.max(minHeight, Math.floor(container?.clientHeight || fallbackHeight));
  const ratio = window.devicePixelRatio || 1;
  const backingWidth = Math.round(width * ratio);
  const backingHeight = Math.round(height * ratio);
  if (canvas.width !== backingWidth) canvas.width = backingWidth;
  if (canvas.height !== backingHeight) canvas.height = backingHeight;
  canvas.style.width = `${width}px`;
  canvas.style.height = `${height}px`;
  const ctx = canvas.getContext("2d");
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  return { ctx, width, height };
}
