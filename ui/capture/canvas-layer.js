// A part of a drawing that seldom changes (grid, axes, labels; for the
// Recording Plot also its lines while a zoom range is dragged), painted once
// into an offscreen canvas and stamped onto every frame until one of the
// inputs it was painted from changes. Text and axes are the costly part of a
// frame to paint, and a blit of the whole canvas is cheap.

export function createCanvasLayer() {
  return { canvas: null, inputs: null, result: undefined };
}

function sameInputs(a, b) {
  if (!a || a.length !== b.length) return false;
  for (let index = 0; index < a.length; index += 1) {
    if (!Object.is(a[index], b[index])) return false;
  }
  return true;
}

function offscreenCanvas(width, height) {
  if (typeof OffscreenCanvas === "function") return new OffscreenCanvas(width, height);
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

// Paints with paint(layerCtx) when `inputs` (compared element by element)
// or the target's size or pixel ratio differ from the last time, then draws
// the layer onto ctx. Without a layer it paints straight onto ctx. Returns
// what paint returned when it last ran.
export function drawThroughLayer(ctx, layer, { width, height, inputs }, paint) {
  if (!layer) return paint(ctx);
  const { a: scale } = ctx.getTransform();
  const backingWidth = Math.round(width * scale);
  const backingHeight = Math.round(height * scale);
  const allInputs = [width, height, scale, ...inputs];
  if (!sameInputs(layer.inputs, allInputs)) {
    if (!layer.canvas || layer.canvas.width !== backingWidth || layer.canvas.height !== backingHeight) {
      layer.canvas = offscreenCanvas(backingWidth, backingHeight);
    }
    const layerCtx = layer.canvas.getContext("2d");
    layerCtx.setTransform(scale, 0, 0, scale, 0, 0);
    layerCtx.clearRect(0, 0, width, height);
    layer.result = paint(layerCtx);
    layer.inputs = allInputs;
  }
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.drawImage(layer.canvas, 0, 0);
  ctx.restore();
  return layer.result;
}
