// The current window's own shell events.
import {
  listenIpc,
  WINDOW_MOVED_EVENT,
  WINDOW_SCALE_CHANGED_EVENT,
  type IpcEventHandler,
  type Unlisten,
  type WindowMovedPayload,
  type WindowScaleChangedPayload,
} from "./ipc";

export function onCurrentWindowMoved(handler: IpcEventHandler<WindowMovedPayload>): Promise<Unlisten> {
  return listenIpc(WINDOW_MOVED_EVENT, handler);
}

export function onCurrentWindowScaleChanged(
  handler: IpcEventHandler<WindowScaleChangedPayload>,
): Promise<Unlisten> {
  return listenIpc(WINDOW_SCALE_CHANGED_EVENT, handler);
}
