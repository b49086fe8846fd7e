#pragma once
// Compaction of a macro command that has run: an insert and a remove of one event in
// one node that cancel each other are dropped, and nested macros left empty go too.
// Recording code builds long macros of small edits and compacts them before they stay
// in the undo history.
//
// Pairs are judged in the order the macro runs its commands. A remove cancels the
// insert of the same event into the same node when only commands on the event in that
// node ran between them; an insert cancels the remove of the same event from the same
// node when nothing on the event ran between them. Anything else in between (a move to
// another node, an edit while the event was out) keeps both. When an event lay outside
// the project before and after the macro and all of its inserts and removes pair up,
// they go together with the commands on the event between them, unless some other
// command that stays refers to the event, or any command names a node the event holds
// (at any depth: freeing the event would free that node under the command); then all
// stay. Elsewhere a pair with
// commands on the event between its two stays with them, since what they did to the
// event can be seen.
//
// References: inside one macro the inserts and removes of one event pass one reference
// along. The first insert of an event that lay outside the project holds it until it
// runs, the last remove that leaves the event outside holds it afterwards, and a remove
// followed by an insert of the same event share the project's. Compaction keeps that
// true for the commands that remain, and releases the event once when all of its
// inserts and removes went and it lay outside before and after the macro. Bare inserts
// and removes (only a node changes) never hold the event.
//
// Threading: UI thread only, like every change of the project model.

class MMacroCommand;

// Linear in the number of commands the macro holds, nested ones included. When the
// macro has been performed and is left empty, and the newest action of its project's
// history holds it, that action is removed (which releases the macro when the caller
// holds no reference of its own).
void compactMacroCommand(MMacroCommand* macro);
