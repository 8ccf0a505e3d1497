// Work that reads the layout (scroll positions, heights), done once per frame however
// often it is asked for: a burst of chunks then costs one layout pass, not one each.
export interface FrameTask {
  schedule(): void;
  cancel(): void;
}

export function createFrameTask(run: () => void): FrameTask {
  const request =
    typeof requestAnimationFrame === "function"
      ? (callback: () => void) => requestAnimationFrame(callback)
      : (callback: () => void) => setTimeout(callback, 16) as unknown as number;
  const release =
    typeof cancelAnimationFrame === "function"
      ? (id: number) => cancelAnimationFrame(id)
      : (id: number) => clearTimeout(id as unknown as ReturnType<typeof setTimeout>);
  let pending: number | null = null;
  return {
    schedule() {
      if (pending !== null) return;
      pending = request(() => {
        pending = null;
        run();
      });
    },
    cancel() {
      if (pending !== null) release(pending);
      pending = null;
    },
  };
}
