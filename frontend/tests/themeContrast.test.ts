// Every button and badge text against its background, in both themes, as WCAG measures
// contrast: the colours are the theme's tokens in src/styles/main.css, the pairs those the
// variants' classes name.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { badgeVariants } from "@/components/ui/badge";
import { buttonVariants } from "@/components/ui/button";
import { cn } from "@/lib/utils";

type Rgba = { rgb: [number, number, number]; alpha: number }; // gamma-encoded sRGB, 0..1

const css = readFileSync(join(dirname(fileURLToPath(import.meta.url)), "..", "src", "styles", "main.css"), "utf8");

function tokensOf(selector: string): Map<string, string> {
  const block = new RegExp(`(^|\\n)${selector.replace(".", "\\.")} \\{([^}]*)\\}`).exec(css);
  if (!block) throw new Error(`no ${selector} block in main.css`);
  const tokens = new Map<string, string>();
  for (const [, name, value] of block[2].matchAll(/--([\w-]+):\s*([^;]+);/g)) tokens.set(name, value.trim());
  return tokens;
}

const themes = { light: tokensOf(":root"), dark: new Map([...tokensOf(":root"), ...tokensOf(".dark")]) };

// OKLCH to sRGB (Björn Ottosson's OKLab matrices), clipped to the gamut as a browser shows it.
function fromOklch(l: number, c: number, h: number): [number, number, number] {
  const a = c * Math.cos((h * Math.PI) / 180);
  const b = c * Math.sin((h * Math.PI) / 180);
  const l3 = (l + 0.3963377774 * a + 0.2158037573 * b) ** 3;
  const m3 = (l - 0.1055613458 * a - 0.0638541728 * b) ** 3;
  const s3 = (l - 0.0894841775 * a - 1.291485548 * b) ** 3;
  const linear = [
    4.0767416621 * l3 - 3.3077115913 * m3 + 0.2309699292 * s3,
    -1.2684380046 * l3 + 2.6097574011 * m3 - 0.3413193965 * s3,
    -0.0041960863 * l3 - 0.7034186147 * m3 + 1.707614701 * s3,
  ];
  const encode = (x: number) => (x <= 0.0031308 ? 12.92 * x : 1.055 * x ** (1 / 2.4) - 0.055);
  return linear.map((x) => encode(Math.min(1, Math.max(0, x)))) as [number, number, number];
}

function color(tokens: Map<string, string>, name: string): Rgba {
  if (name === "white") return { rgb: [1, 1, 1], alpha: 1 };
  const value = tokens.get(name);
  if (value === undefined) throw new Error(`no token --${name}`);
  const alias = /^var\(--([\w-]+)\)$/.exec(value);
  if (alias) return color(tokens, alias[1]);
  const oklch = /^oklch\(([\d.]+) ([\d.]+) ([\d.]+)(?: \/ ([\d.]+)%)?\)$/.exec(value);
  if (!oklch) throw new Error(`--${name}: ${value} is not oklch()`);
  const [l, c, h] = [Number(oklch[1]), Number(oklch[2]), Number(oklch[3])];
  return { rgb: fromOklch(l, c, h), alpha: oklch[4] === undefined ? 1 : Number(oklch[4]) / 100 };
}

/** `top` painted over the opaque `under`, blended as a browser does, in gamma-encoded sRGB. */
function over(top: Rgba, under: [number, number, number]): [number, number, number] {
  return top.rgb.map((x, i) => x * top.alpha + under[i] * (1 - top.alpha)) as [number, number, number];
}

function luminance(rgb: [number, number, number]): number {
  const linear = rgb.map((x) => (x <= 0.04045 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4));
  return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
}

function contrast(a: [number, number, number], b: [number, number, number]): number {
  const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (high + 0.05) / (low + 0.05);
}

/**
 * The last colour class of a kind, as `token` and opacity: "bg-destructive-solid/90" →
 * ["destructive-solid", 0.9].
 */
function classColor(classes: string[], prefix: string): [string, number] | null {
  for (const name of [...classes].reverse()) {
    const match = new RegExp(`^${prefix}-([a-z][\\w-]*?)(?:/(\\d+))?$`).exec(name);
    if (!match || /^(xs|sm|base|lg|xl|\d)/.test(match[1])) continue; // sizes, not colours
    return [match[1], match[2] === undefined ? 1 : Number(match[2]) / 100];
  }
  return null;
}

interface Pair {
  name: string;
  text: [string, number];
  background: [string, number] | null; // none: the surface shows through
}

/** The resting and hovered text/background pairs of one element's classes. */
function pairsOf(name: string, ...classLists: string[]): Pair[] {
  // Merged as the components merge them: a later class replaces a conflicting one.
  const classes = cn(...classLists).split(/\s+/);
  const resting = classes.filter((c) => !c.includes(":"));
  const hovered = classes.filter((c) => c.startsWith("hover:")).map((c) => c.slice("hover:".length));
  const text = classColor(resting, "text") ?? ["foreground", 1];
  const background = classColor(resting, "bg");
  const pairs: Pair[] = [{ name, text, background }];
  const hoverText = classColor(hovered, "text");
  const hoverBackground = classColor(hovered, "bg");
  if (hoverText || hoverBackground) {
    pairs.push({ name: `${name}, hovered`, text: hoverText ?? text, background: hoverBackground ?? background });
  }
  return pairs;
}

const pairs: Pair[] = [
  ...(["default", "destructive", "outline", "secondary", "ghost", "link"] as const).flatMap((variant) =>
    pairsOf(`button ${variant}`, buttonVariants({ variant })),
  ),
  ...(["default", "secondary", "destructive", "outline"] as const).flatMap((variant) =>
    pairsOf(`badge ${variant}`, badgeVariants({ variant })),
  ),
  // Buttons whose own classes recolour a variant: the speech and header icon buttons, the
  // outlined delete button of a custom provider, and the error toast.
  ...pairsOf("muted ghost button", buttonVariants({ variant: "ghost" }), "text-muted-foreground hover:text-foreground"),
  ...pairsOf("delete provider button", buttonVariants({ variant: "outline" }), "text-destructive hover:text-destructive"),
  ...pairsOf("error toast", "bg-destructive-solid text-destructive-solid-foreground"),
  // Tabs: the strip, and the selected tab.
  ...pairsOf("tab", "bg-muted text-foreground"),
  ...pairsOf("selected tab", "bg-tab-active text-foreground"),
];

describe.each(Object.entries(themes))("the %s theme", (_theme, tokens) => {
  // Buttons and badges sit on the page or on a card.
  const cases = pairs.flatMap((pair) =>
    (["background", "card"] as const).map((surface) => ({ ...pair, surface })),
  );
  it.each(cases)("$name on the $surface reaches 4.5:1", ({ text, background, surface }) => {
    const page = color(tokens, surface);
    expect(page.alpha).toBe(1);
    const behind = background ? over({ ...color(tokens, background[0]), alpha: color(tokens, background[0]).alpha * background[1] }, page.rgb) : page.rgb;
    const ink = color(tokens, text[0]);
    const shown = over({ ...ink, alpha: ink.alpha * text[1] }, behind);
    expect(contrast(shown, behind)).toBeGreaterThanOrEqual(4.5);
  });
});

describe("the contrast measure", () => {
  it("matches WCAG's figures for known colours", () => {
    expect(contrast([1, 1, 1], [0, 0, 0])).toBeCloseTo(21, 5);
    // The dark theme's light red under white text, as the old destructive buttons showed it.
    const red = color(themes.dark, "destructive");
    expect(contrast([1, 1, 1], red.rgb)).toBeCloseTo(2.89, 2);
    // #737373, the light theme's muted text, on white: 4.74.
    expect(contrast(color(themes.light, "muted-foreground").rgb, [1, 1, 1])).toBeCloseTo(4.74, 1);
  });
});
