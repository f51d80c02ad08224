// The catalogue's controls as the page holds them. Values: sliders and angles a number (angles
// in degrees), popups the choice number from 1, checkboxes 0 or 1, colours "#RRGGBB", points
// [x, y] in layer pixels. In the address and on the command line they read as `lustrovia
// render --set` takes them: numbers, popup choices by their text, on/off, #RRGGBB, "X,Y".

// The controls the page shows for a Style: that Style's group, the 3D group and the controls
// outside any group (the Style popup itself has its own place on the page).
export function controlsFor(catalogue, styleGroup) {
  return catalogue.filter((c) => c.name !== 'Style' &&
      (c.group === '' || c.group === '3D Effect' || c.group === styleGroup ||
       c.group.startsWith(`${styleGroup} > `)));
}

// A name without its trailing unit in parentheses: "Depth (%)" -> "Depth".
export function shortName(name) {
  return name.replace(/\s*\([^)]*\)$/, '');
}

export function defaultValue(c, layer) {
  if (c.kind === 'point') {
    return c.defaultPercent.map((p, i) => p * 0.01 * (i === 0 ? layer.width : layer.height));
  }
  if (c.kind === 'color') return `#${c.default}`;
  return c.default;
}

// A number as short as it reads back the same in single precision.
function short(v) {
  for (let digits = 1; digits <= 9; digits++) {
    const text = String(Number(v.toPrecision(digits)));
    if (Math.fround(Number(text)) === Math.fround(v)) return text;
  }
  return String(v);
}

export function valueText(c, v) {
  switch (c.kind) {
    case 'popup': return c.choices[v - 1] ?? String(v);
    case 'checkbox': return v ? 'on' : 'off';
    case 'color': return v.toUpperCase();
    case 'point': return `${short(v[0])},${short(v[1])}`;
    default: return short(v);
  }
}

// The value a text stands for, or undefined when it is none this control can hold.
export function parseValue(c, text) {
  const number = (t) => (t.trim() !== '' && Number.isFinite(Number(t)) ? Number(t) : undefined);
  switch (c.kind) {
    case 'slider': {
      const v = number(text);
      return v !== undefined && v >= c.validMin && v <= c.validMax ? v : undefined;
    }
    case 'angle': return number(text);
    case 'popup': {
      const byText = c.choices.findIndex((t) => t.toLowerCase() === text.toLowerCase());
      const v = byText >= 0 ? byText + 1 : number(text);
      return Number.isInteger(v) && v >= 1 && v <= c.choices.length && c.choices[v - 1] !== '(-'
          ? v : undefined;
    }
    case 'checkbox': {
      const t = text.toLowerCase();
      if (['on', '1', 'true', 'yes'].includes(t)) return 1;
      if (['off', '0', 'false', 'no'].includes(t)) return 0;
      return undefined;
    }
    case 'color': return /^#?[0-9a-f]{6}$/i.test(text) ? `#${text.replace('#', '').toUpperCase()}` : undefined;
    case 'point': {
      const parts = text.split(',').map(number);
      return parts.length === 2 && parts.every((p) => p !== undefined) ? parts : undefined;
    }
  }
  return undefined;
}

// The value as a looks file holds it (TOML): numbers, true/false, a popup's choice text, a
// colour "#RRGGBB", a point [x, y].
export function lookValue(c, v) {
  switch (c.kind) {
    case 'checkbox': return v ? 'true' : 'false';
    case 'popup':
    case 'color': return JSON.stringify(valueText(c, v));
    case 'point': return `[${valueText(c, v).replace(',', ', ')}]`;
    default: return valueText(c, v);
  }
}

// A control's name as a TOML key: bare where it may be, quoted otherwise.
export function lookKey(name) {
  return /^[A-Za-z0-9_-]+$/.test(name) ? name : JSON.stringify(name);
}
