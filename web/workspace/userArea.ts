interface ShownUser {
  email?: string | null
  display_name?: string | null
}

/** The avatar's letter: the first character of the name, else of the e-mail, else "U". */
export function avatarInitial(user: ShownUser | null | undefined): string {
  const text = user?.display_name || user?.email || 'U'
  // A whole character, so that a name starting with an emoji stays readable.
  return (Array.from(text)[0] ?? 'U').toUpperCase()
}

export function userLabel(user: ShownUser | null | undefined): string {
  return user?.display_name || user?.email || 'User'
}
