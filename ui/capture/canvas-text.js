// Text that must fit a length on a canvas: cut with an ellipsis rather than
// run over the plot or off the canvas.

const ELLIPSIS = "…";

export function fitText(ctx, text, maxWidth) {
  if (ctx.measureText(text).width <= maxWidth) return text;
  let length = text.length;
  while (length > 0 && ctx.measureText(text.slice(0, length) + ELLIPSIS).width > maxWidth) length -= 1;
  return length > 0 ? text.slice(0, length) + ELLIPSIS : "";
}
