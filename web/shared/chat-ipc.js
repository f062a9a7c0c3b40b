// The chat window's commands and the chat events, shared by the chat page and
// the bubble page (which streams the answers).

import { invoke, listen } from './bridge.js';

export const chatSend = (text) => invoke('chat_send', { text });
export const chatClose = () => invoke('chat_close');
export const chatAttach = (path) => invoke('chat_attach', { path });
export const chatDetach = () => invoke('chat_detach');
export const chatResize = (height) => invoke('chat_resize', { height });
export const chatCancel = () => invoke('chat_cancel');
export const chatOpenHit = (kind, id) => invoke('chat_open_hit', { kind, id });
export const chatRevealHit = (kind, id) => invoke('chat_reveal_hit', { kind, id });
export const chatUndoHit = (kind, id) => invoke('chat_undo_hit', { kind, id });

export const onChatDelta = (handler) => listen('kessa://chat-delta', handler);
export const onChatDone = (handler) => listen('kessa://chat-done', handler);
export const onChatResults = (handler) => listen('kessa://chat-results', handler);
