// The back-end commands the page may call, and where the shell runs each: "ui" answers
// inline on its UI thread, "task" on its worker pool. commands.json is the contract
// between the two sides; the back end's tests read the same file.
import commands from "./commands.json";

export type CommandName = keyof typeof commands;
export type RunsOn = "ui" | "task";

export const commandRuns: Readonly<Record<CommandName, RunsOn>> = commands as Record<CommandName, RunsOn>;

export const commandNames = Object.keys(commands) as CommandName[];
