// The injection keys of the parts one feature shows or runs for another.
// The application's entry hands the parts in (`provideFeatureParts` in
// app/), so that neither feature imports the other and each can be loaded,
// changed and tested on its own. A page mounted without them (a unit test)
// simply leaves that part out.
import type { Component, InjectionKey } from 'vue'

/** The assistant's side panel, shown beside the notes. */
export const assistantPanelKey: InjectionKey<Component> = Symbol('assistant panel')

/** A note's tags, shown on the note page. */
export const noteTagsKey: InjectionKey<Component> = Symbol('note tags')

/** A note's attachments; the note page asks it to refresh after an upload. */
export const noteAttachmentsKey: InjectionKey<Component> = Symbol('note attachments')
export interface NoteAttachmentsView {
  refresh: () => Promise<void>
}

/**
 * Sends the note changes the editor kept when the window last went away
 * before they reached the server.
 */
export type KeptChangesSender = (account: string | null) => Promise<void>
export const keptChangesKey: InjectionKey<KeptChangesSender> = Symbol('kept note changes')

/** Finishes the image uploads an earlier run left under way, into their notes. */
export type KeptUploadsResumer = () => Promise<void>
export const keptUploadsKey: InjectionKey<KeptUploadsResumer> = Symbol('kept image uploads')
