// Draws a sound picture (sound-picture.js) on a canvas: the waveform above a
// spectrogram, a time axis below, and the notes of the token table marked
// where they start, labelled where there is room (note-labels.js).

import { LabelOffset, labelledMarks } from './note-labels.js';
import { HighHz, LowHz } from './sound-picture.js';
import { SampleRate } from './wav-format.js';

const Layout = { left: 52, right: 12, labels: 20, wave: 96, gap: 6, spectrum: 168, axis: 28 };
const Colours = {
  background: '#10141c',
  wave: '#7fd1ff',
  axis: '#c9d1dc',
  grid: 'rgba(201, 209, 220, 0.25)',
  mark: 'rgba(255, 214, 102, 0.55)',
  silent: 'rgba(255, 107, 107, 0.9)',
};

export const PictureHeight = Layout.labels + Layout.wave + Layout.gap + Layout.spectrum + Layout.axis;

// Dark blue through purple and orange to pale yellow, for levels 0..255.
function colourOf(level) {
  const t = level / 255;
  const r = Math.round(255 * Math.min(1, 1.6 * t));
  const g = Math.round(255 * Math.max(0, Math.min(1, 1.7 * t - 0.55)));
  const b = Math.round(255 * Math.max(0, Math.min(1, t < 0.4 ? 0.25 + t : 1.2 - 1.6 * t + 0.5 * t * t)));
  return [r, g, b];
}

// Each level's colour as the 32-bit value of an RGBA pixel in memory order.
const Palette = new Uint32Array(256);
{
  const bytes = new Uint8Array(Palette.buffer);
  for (let level = 0; level < 256; ++level) bytes.set([...colourOf(level), 255], 4 * level);
}

function spectrogramImage(picture) {
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, picture.columns);
  canvas.height = picture.rows;
  const context = canvas.getContext('2d');
  const image = context.createImageData(canvas.width, canvas.height);
  const pixels = new Uint32Array(image.data.buffer);
  const { columns, rows, spectrogram } = picture;
  for (let c = 0; c < columns; ++c) {
    for (let r = 0; r < rows; ++r) pixels[(rows - 1 - r) * columns + c] = Palette[spectrogram[c * rows + r]];
  }
  context.putImageData(image, 0, 0);
  return canvas;
}

// A tick step of "nice" seconds that leaves at least `minGap` pixels between ticks.
function tickStep(duration, width, minGap) {
  const steps = [0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800, 3600];
  for (const step of steps) if ((step / duration) * width >= minGap) return step;
  return steps.at(-1);
}

function timeLabel(t, step) {
  if (t >= 60 && step >= 1) return `${Math.floor(t / 60)}:${String(Math.round(t % 60)).padStart(2, '0')}`;
  const digits = step < 0.01 ? 3 : step < 0.1 ? 2 : step < 1 ? 1 : 0;
  return `${t.toFixed(digits)} s`;
}

export class PictureView {
  // `cursor`, an element laid over the canvas (its offset parent being the
  // canvas's), marks the point of the sound that plays.
  constructor(canvas, cursor) {
    this.canvas = canvas;
    this.cursor = cursor;
    this.cursorSample = null;
    this.picture = null;
    this.marks = [];
    this.image = null;
    new ResizeObserver(() => this.draw()).observe(canvas);
  }

  plotWidth() {
    return this.canvas.clientWidth - Layout.left - Layout.right;
  }

  // The sample under a point `x` pixels from the canvas's left edge, within
  // the sound.
  sampleAt(x) {
    const count = this.picture?.sampleCount ?? 0;
    const width = this.plotWidth();
    if (count === 0 || width <= 0) return 0;
    const share = Math.min(1, Math.max(0, (x - Layout.left) / width));
    return Math.min(count - 1, Math.floor(share * count));
  }

  // The cursor at `sample` of the sound, or hidden with null.
  setCursor(sample) {
    this.cursorSample = sample;
    this.placeCursor();
  }

  placeCursor() {
    const { cursor, picture } = this;
    const width = this.plotWidth();
    const shown = this.cursorSample !== null && picture !== null && picture.sampleCount > 0 && width > 0;
    cursor.hidden = !shown;
    if (!shown) {
      delete cursor.dataset.sample;
      return;
    }
    const sample = Math.min(this.cursorSample, picture.sampleCount);
    const x = Layout.left + (sample / picture.sampleCount) * width;
    cursor.style.left = `${this.canvas.offsetLeft + x}px`;
    cursor.style.top = `${this.canvas.offsetTop + Layout.labels}px`;
    cursor.style.height = `${Layout.wave + Layout.gap + Layout.spectrum}px`;
    cursor.dataset.sample = String(sample);
  }

  // `marks`: { at (sample index), label, silent } for each note to mark, in
  // order.
  show(picture, marks) {
    this.picture = picture;
    this.marks = marks;
    this.image = picture.columns > 0 ? spectrogramImage(picture) : null;
    this.cursorSample = null;
    const seconds = picture.sampleCount / SampleRate;
    this.canvas.setAttribute(
      'aria-label',
      `Waveform and spectrogram of ${+seconds.toFixed(3)} s of sound, ${marks.length} notes marked.`,
    );
    this.draw();
  }

  draw() {
    this.placeCursor();
    const canvas = this.canvas;
    const scale = window.devicePixelRatio || 1;
    const width = canvas.clientWidth;
    if (width === 0) return;
    canvas.width = Math.round(width * scale);
    canvas.height = Math.round(PictureHeight * scale);
    const g = canvas.getContext('2d');
    g.setTransform(scale, 0, 0, scale, 0, 0);
    g.fillStyle = Colours.background;
    g.fillRect(0, 0, width, PictureHeight);
    g.font = '11px system-ui, sans-serif';
    const plotWidth = width - Layout.left - Layout.right;
    const waveTop = Layout.labels;
    const spectrumTop = waveTop + Layout.wave + Layout.gap;
    const axisTop = spectrumTop + Layout.spectrum;
    const picture = this.picture;
    if (!picture || picture.sampleCount === 0 || plotWidth <= 0) {
      g.fillStyle = Colours.axis;
      g.fillText(picture ? 'The score gives no samples.' : 'Render a score to see its sound.', Layout.left, waveTop + 40);
      return;
    }
    const duration = picture.sampleCount / SampleRate;

    // Waveform: per pixel column, the extremes of the picture's columns under it.
    const middle = waveTop + Layout.wave / 2;
    const half = Layout.wave / 2 - 2;
    g.strokeStyle = Colours.grid;
    g.beginPath();
    g.moveTo(Layout.left, middle + 0.5);
    g.lineTo(Layout.left + plotWidth, middle + 0.5);
    g.stroke();
    const wave = new Path2D();
    for (let x = 0; x < plotWidth; ++x) {
      const first = Math.floor((x * picture.columns) / plotWidth);
      const last = Math.max(first + 1, Math.floor(((x + 1) * picture.columns) / plotWidth));
      let low = 32767;
      let high = -32768;
      for (let c = first; c < last && c < picture.columns; ++c) {
        low = Math.min(low, picture.min[c]);
        high = Math.max(high, picture.max[c]);
      }
      if (low > high) continue;
      const top = middle - (high / 32768) * half;
      const bottom = middle - (low / 32768) * half;
      wave.rect(Layout.left + x, top, 1, Math.max(1, bottom - top));
    }
    g.fillStyle = Colours.wave;
    g.fill(wave);

    // Spectrogram, stretched over the plot.
    g.imageSmoothingEnabled = true;
    g.drawImage(this.image, Layout.left, spectrumTop, plotWidth, Layout.spectrum);
    g.fillStyle = Colours.axis;
    g.strokeStyle = Colours.grid;
    g.textAlign = 'right';
    g.textBaseline = 'middle';
    for (const hz of [10, 30, 100, 300, 1000, 2000]) {
      const y = spectrumTop + Layout.spectrum * (1 - Math.log(hz / LowHz) / Math.log(HighHz / LowHz));
      g.beginPath();
      g.moveTo(Layout.left - 4, y);
      g.lineTo(Layout.left, y);
      g.stroke();
      g.fillText(hz >= 1000 ? `${hz / 1000} kHz` : `${hz} Hz`, Layout.left - 6, y);
    }
    g.save();
    g.translate(12, waveTop + Layout.wave / 2);
    g.rotate(-Math.PI / 2);
    g.textAlign = 'center';
    g.fillText('wave', 0, 0);
    g.restore();

    // Note marks across both panels, one path per colour, the sounding ones
    // drawn over the silent ones; labels where note-labels.js puts them.
    g.textAlign = 'left';
    g.textBaseline = 'alphabetic';
    const sounding = new Path2D();
    const silent = new Path2D();
    const placed = this.marks.map((mark) => {
      const x = Layout.left + Math.round((mark.at / picture.sampleCount) * plotWidth) + 0.5;
      const path = mark.silent ? silent : sounding;
      path.moveTo(x, waveTop);
      path.lineTo(x, axisTop);
      return { x, width: 0, silent: mark.silent };
    });
    // Only the marks a label could start at need their text measured.
    for (const [i, mark] of placed.entries()) if (mark.x <= width) mark.width = g.measureText(this.marks[i].label).width;
    const labelled = labelledMarks(placed, width);
    for (const i of labelled) {
      g.fillStyle = placed[i].silent ? Colours.silent : Colours.axis;
      g.fillText(this.marks[i].label, placed[i].x + LabelOffset, Layout.labels - 6);
    }
    // The labels drawn, in order, for whoever reads the page's structure.
    this.canvas.dataset.labels = labelled.map((i) => this.marks[i].label).join(' ');
    g.strokeStyle = Colours.silent;
    g.stroke(silent);
    g.strokeStyle = Colours.mark;
    g.stroke(sounding);

    // Time axis.
    const step = tickStep(duration, plotWidth, 70);
    g.strokeStyle = Colours.axis;
    g.fillStyle = Colours.axis;
    g.textAlign = 'center';
    g.textBaseline = 'top';
    g.beginPath();
    g.moveTo(Layout.left, axisTop + 0.5);
    g.lineTo(Layout.left + plotWidth, axisTop + 0.5);
    g.stroke();
    for (let i = 0; i * step <= duration + 1e-9; ++i) {
      const t = i * step;
      const x = Layout.left + (t / duration) * plotWidth;
      g.beginPath();
      g.moveTo(x, axisTop);
      g.lineTo(x, axisTop + 5);
      g.stroke();
      g.fillText(timeLabel(t, step), Math.min(Math.max(x, Layout.left + 14), width - 20), axisTop + 7);
    }
  }
}
